// The networks that --allow names: datagrams and connections from other addresses are dropped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AllowedNetwork {
    bool ipv6 = false;
    uint8_t bytes[16] = {};  // the address, 4 or 16 bytes in network order
    unsigned prefixBits = 0; // leading bits that must match: up to 32 (IPv4) or 128 (IPv6)
};

// "ADDR" or "ADDR/BITS", IPv4 or IPv6 (no brackets). False for anything else.
bool ParseAllowedNetwork(const std::string& text, AllowedNetwork* network);

// True when `networks` is empty (no --allow given) or one of them holds the address. An IPv4 address
// mapped into IPv6 (::ffff:a.b.c.d), as a sender or as an entry, is taken as the IPv4 address; the
// sender is also held to IPv6 entries as it came.
bool AddressAllowed(const std::vector<AllowedNetwork>& networks, bool ipv6, const uint8_t* bytes);
