/*
 * Checks address text strictly before asio's make_address parses it. IsStrictIpv4 splits on dots
 * and checks each part. IsStrictIpv6 checks the characters before the last colon, then the tail as
 * hex or as an embedded IPv4 address.
 */
#include "host/listen/ip_address_text.h"

namespace {

bool IsStrictIpv4(const std::string& text) {
    size_t parts = 0;
    size_t start = 0;
    for (;;) {
        const size_t dot = text.find('.', start);
        const std::string part =
            text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // This rejects empty parts as in "1..2.3", parts of more than three digits, and leading
        // zeros as in "010". A lone "0" passes.
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) {
            return false;
        }
        for (const char c : part) {
            if (c < '0' || c > '9') {
                return false;
            }
        }
        // With at most three digits, stoi cannot overflow; 256 to 999 are rejected here.
        if (std::stoi(part) > 255) {
            return false;
        }
        ++parts;
        if (dot == std::string::npos) {
            break;
        }
        start = dot + 1;
    }
    // "10.0.0" has three parts and is rejected, as is any text with five.
    return parts == 4;
}

bool IsStrictIpv6(const std::string& text) {
    const size_t lastColon = text.rfind(':');
    if (lastColon == std::string::npos) {
        return false;
    }
    // Brackets, spaces and a '%' zone before the last colon fail here. A zone after it fails the
    // hex check at 768.
    for (size_t i = 0; i < lastColon; ++i) {
        const char c = text[i];
        if (!(c == ':' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    const std::string last = text.substr(lastColon + 1);
    if (last.find('.') != std::string::npos) {
        return IsStrictIpv4(last);
    }
    for (const char c : last) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

} // namespace

bool ParseIpAddress(const std::string& text, asio::ip::address* address) {
    // Any colon makes the text IPv6.
    const bool ipv6 = text.find(':') != std::string::npos;
    if (ipv6 ? !IsStrictIpv6(text) : !IsStrictIpv4(text)) {
        return false;
    }
    // The groups' count and the "::" are left to the system's reader, which agrees on those.
    asio::error_code error;
    const asio::ip::address parsed = asio::ip::make_address(text, error);
    // The parsed kind must match the one the text checks assumed.
    if (error || parsed.is_v6() != ipv6) {
        return false;
    }
    *address = parsed;
    return true;
}
