// IP addresses as the command line writes them, read the same way on every platform: the system's
// readers differ (Windows takes "10.0.0" for 10.0.0.0 and "[::1]" for ::1; Linux takes neither).
#pragma once

#include <asio/ip/address.hpp>

#include <string>

// IPv4: four decimal numbers 0-255 without leading zeros, joined by dots. IPv6: hexadecimal groups
// and colons as RFC 4291 writes them, possibly ending in such an IPv4 address; no brackets, no zone.
bool ParseIpAddress(const std::string& text, asio::ip::address* address);
