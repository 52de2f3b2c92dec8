// Reading back what the record writers write: a JSON string body as the JSON writer escapes it, and
// hex digits as both formats write them. Shared by the fuzz targets of the records.
#pragma once

#include <cstring>
#include <string>

inline int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// A JSON string body at text[*at] (just past its opening quote) up to its closing quote, decoded into
// *value; false when it is not one the writer may produce.
inline bool ReadJsonString(const std::string& text, size_t* at, std::string* value) {
    value->clear();
    while (*at < text.size()) {
        const char c = text[(*at)++];
        if (c == '"') {
            return true;
        }
        if (static_cast<unsigned char>(c) < 0x20) {
            return false; // a raw control character is not JSON
        }
        if (c != '\\') {
            value->push_back(c);
            continue;
        }
        if (*at >= text.size()) {
            return false;
        }
        const char e = text[(*at)++];
        const char* shortForms = "\"\\nrtbf";
        const char* meanings = "\"\\\n\r\t\b\f";
        if (const char* found = std::strchr(shortForms, e); found != nullptr && e != 0) {
            value->push_back(meanings[found - shortForms]);
            continue;
        }
        if (e != 'u' || *at + 4 > text.size() || text.compare(*at, 2, "00") != 0) {
            return false; // the writer escapes only characters below U+0020 by number
        }
        const int high = HexValue(text[*at + 2]);
        const int low = HexValue(text[*at + 3]);
        if (high < 0 || low < 0 || high * 16 + low >= 0x20) {
            return false;
        }
        value->push_back(char(high * 16 + low));
        *at += 4;
    }
    return false;
}
