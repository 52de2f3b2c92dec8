/*
 * Turns --allow entries into byte prefixes and tests sender addresses against them.
 * ParseAllowedNetwork turns an IPv6 entry that covers only IPv4-mapped addresses into an IPv4
 * entry. AddressAllowed tests a mapped sender as it came against IPv6 entries, and by its last
 * four bytes against IPv4 entries.
 */
#include "host/listen/allowed_networks.h"

#include "host/cli/decimal_number.h"
#include "host/listen/ip_address_text.h"

#include <cstring>

namespace {

bool PrefixMatches(const uint8_t* a, const uint8_t* b, unsigned bits) {
    // For example, 20 bits compare 2 whole bytes, then the top 4 bits of the third byte under mask
    // 0xF0.
    const unsigned whole = bits / 8;
    if (std::memcmp(a, b, whole) != 0) {
        return false;
    }
    const unsigned rest = bits % 8;
    if (rest == 0) {
        return true;
    }
    // rest is 1 to 7 here; the cast to uint8_t keeps only the top `rest` bits set.
    const uint8_t mask = uint8_t(0xFF << (8 - rest));
    return (a[whole] & mask) == (b[whole] & mask);
}

bool IsMappedIpv4(const uint8_t* bytes) {
    // The ::ffff:0:0/96 prefix: 80 zero bits, then 16 one bits.
    static const uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(bytes, kPrefix, sizeof kPrefix) == 0;
}

} // namespace

bool ParseAllowedNetwork(const std::string& text, AllowedNetwork* network) {
    const size_t slash = text.find('/');
    // Without a slash, substr takes the whole text as the address.
    const std::string addressText = text.substr(0, slash);
    asio::ip::address address;
    if (!ParseIpAddress(addressText, &address)) {
        return false;
    }
    AllowedNetwork parsed;
    parsed.ipv6 = address.is_v6();
    if (parsed.ipv6) {
        const auto bytes = address.to_v6().to_bytes();
        std::memcpy(parsed.bytes, bytes.data(), 16);
    } else {
        const auto bytes = address.to_v4().to_bytes();
        std::memcpy(parsed.bytes, bytes.data(), 4);
    }
    const unsigned maxBits = parsed.ipv6 ? 128 : 32;
    // Without /BITS, the entry matches the single address.
    parsed.prefixBits = maxBits;
    if (slash != std::string::npos) {
        uint64_t bits = 0;
        if (!ParseDecimal(text.substr(slash + 1), maxBits, &bits)) {
            return false;
        }
        parsed.prefixBits = unsigned(bits);
    }
    if (parsed.ipv6 && parsed.prefixBits >= 96 && IsMappedIpv4(parsed.bytes)) {
        // Senders' mapped addresses are compared as IPv4: so is an entry that names only such
        // addresses ("::ffff:10.0.0.1", "::ffff:10.0.0.0/120").
        AllowedNetwork v4;
        std::memcpy(v4.bytes, parsed.bytes + 12, 4);
        v4.prefixBits = parsed.prefixBits - 96;
        parsed = v4;
    }
    *network = parsed;
    return true;
}

bool AddressAllowed(const std::vector<AllowedNetwork>& networks, bool ipv6, const uint8_t* bytes) {
    // With no entries, every sender is allowed.
    if (networks.empty()) {
        return true;
    }
    const bool mapped = ipv6 && IsMappedIpv4(bytes);
    for (const AllowedNetwork& network : networks) {
        if (network.ipv6 == ipv6 && PrefixMatches(network.bytes, bytes, network.prefixBits)) {
            return true;
        }
        // A mapped sender's last four bytes are its IPv4 address.
        if (mapped && !network.ipv6 && PrefixMatches(network.bytes, bytes + 12, network.prefixBits)) {
            return true;
        }
    }
    return false;
}
