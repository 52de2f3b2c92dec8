#include "host/output/safe_file_name.h"

namespace {

bool Kept(unsigned code) {
    return (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9') ||
           code == '.' || code == '-' || code == '_';
}

char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// The part before the first dot names a device on Windows, whatever follows ("nul.txt", "Com1.log").
bool ReservedOnWindows(const char* name, size_t size) {
    size_t base = 0;
    while (base < size && name[base] != '.') {
        ++base;
    }
    char upper[4];
    if (base != 3 && base != 4) {
        return false;
    }
    for (size_t i = 0; i < base; ++i) {
        upper[i] = AsciiUpper(name[i]);
    }
    const auto is = [&upper](const char* word) {
        return upper[0] == word[0] && upper[1] == word[1] && upper[2] == word[2];
    };
    if (base == 3) {
        return is("CON") || is("PRN") || is("AUX") || is("NUL");
    }
    return (is("COM") || is("LPT")) && upper[3] >= '0' && upper[3] <= '9';
}

// The last steps of the rule, on the characters already mapped (at most kSafeNameMaxLength, from
// `start` on in *out).
void FinishName(size_t start, std::string* out) {
    const size_t size = out->size() - start;
    const char* name = out->data() + start;
    if (size == 0 || (size == 1 && name[0] == '.') || (size == 2 && name[0] == '.' && name[1] == '.')) {
        out->resize(start);
        *out += '_';
        return;
    }
    if (ReservedOnWindows(name, size)) {
        out->insert(out->begin() + std::ptrdiff_t(start), '_');
        if (out->size() - start > kSafeNameMaxLength) {
            out->pop_back();
        }
    }
    if (out->back() == '.') {
        out->back() = '_';
    }
}

// Maps characters one by one: `next` gives the code of the character at *i and moves *i past it.
template <typename NextCharacter> void AppendMapped(size_t size, std::string* out, NextCharacter next) {
    const size_t start = out->size();
    size_t i = 0;
    for (size_t kept = 0; i < size && kept < kSafeNameMaxLength; ++kept) {
        const unsigned code = next(&i);
        *out += Kept(code) ? char(code) : '_';
    }
    FinishName(start, out);
}

} // namespace

void AppendSafeFileName(const char* text, size_t size, std::string* out) {
    AppendMapped(size, out, [text, size](size_t* i) {
        const unsigned char lead = static_cast<unsigned char>(text[(*i)++]);
        // A lead byte takes the continuation bytes after it: one character, one '_'.
        if (lead >= 0xC0) {
            while (*i < size && (static_cast<unsigned char>(text[*i]) & 0xC0) == 0x80) {
                ++*i;
            }
        }
        return unsigned(lead);
    });
}

void AppendSafeFileName(const OLECHAR* text, size_t size, std::string* out) {
    AppendMapped(size, out, [text, size](size_t* i) {
        const unsigned unit = unsigned(text[(*i)++]);
        if (unit >= 0xD800 && unit <= 0xDBFF && *i < size && unsigned(text[*i]) >= 0xDC00 &&
            unsigned(text[*i]) <= 0xDFFF) {
            ++*i;
        }
        return unit;
    });
}

bool IsSafeFileName(const std::string& name) {
    if (name.size() > kSafeNameMaxLength) {
        return false;
    }
    std::string safe;
    AppendSafeFileName(name.data(), name.size(), &safe);
    return safe == name;
}

void AppendSafeAddressName(const char* address, size_t size, std::string* out) {
    // The rule would make a colon '_'; in an address '-' keeps IPv6 readable, and the rule keeps '-'.
    std::string dashed(address, size);
    for (char& c : dashed) {
        if (c == ':') {
            c = '-';
        }
    }
    AppendSafeFileName(dashed.data(), dashed.size(), out);
}

std::string_view SenderAddressOf(std::string_view from) {
    const size_t space = from.find(' ');
    if (space == std::string_view::npos) {
        return from;
    }
    std::string_view endpoint = from.substr(space + 1);
    if (!endpoint.empty() && endpoint.front() == '[') {
        const size_t close = endpoint.find(']');
        return close == std::string_view::npos ? endpoint : endpoint.substr(1, close - 1);
    }
    const size_t colon = endpoint.rfind(':');
    return colon == std::string_view::npos ? endpoint : endpoint.substr(0, colon);
}
