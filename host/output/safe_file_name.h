// Text that a sender controls (a host name, an address) made into one file or folder name that is
// safe on POSIX and on Windows, so that an output path built from it can never leave its folder or
// name a device:
// - only letters, digits, '.', '-' and '_'; any other character (a separator, ':', NUL, a control
//   character, a space, each non-ASCII character) becomes one '_';
// - at most kSafeNameMaxLength characters (the rest is cut);
// - never empty, "." or ".." (those become "_");
// - never a name Windows reserves for a device (CON, PRN, AUX, NUL, COM0-COM9, LPT0-LPT9, in any
//   case, with or without an extension): those get a '_' in front;
// - never ending in a dot (Windows drops it, so two names would meet in one file): the last dot
//   becomes '_'.
// The rule is idempotent: a safe name maps to itself.
#pragma once

#include "host/module/syslog_message.h"

#include <cstddef>
#include <string>
#include <string_view>

constexpr size_t kSafeNameMaxLength = 64;

// Appends the safe name of UTF-8 text (an ill-formed byte counts as one character).
void AppendSafeFileName(const char* text, size_t size, std::string* out);
// The same for UTF-16 text, as the decoder writes its fields (a surrogate pair is one character).
void AppendSafeFileName(const OLECHAR* text, size_t size, std::string* out);

inline std::string SafeFileName(const std::string& text) {
    std::string name;
    AppendSafeFileName(text.data(), text.size(), &name);
    return name;
}

// True when `name` is what the rule makes of some text (it maps to itself).
bool IsSafeFileName(const std::string& name);

// A sender's IP address as a safe name: IPv6 colons become '-' ("2001:db8::1" as "2001-db8--1"), a
// zone's '%' and anything else the rule refuses become '_'; IPv4 stays as it is.
void AppendSafeAddressName(const char* address, size_t size, std::string* out);

// The address part of a record's `from` ("udp 127.0.0.1:41541" -> "127.0.0.1", "tcp [::1]:5000"
// -> "::1"); the whole text when it has not that shape.
std::string_view SenderAddressOf(std::string_view from);
