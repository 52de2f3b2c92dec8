/*
 * Checks ParseAllowedNetwork and AddressAllowed: a table of network lists against sender
 * addresses, then texts that parsing must reject or accept. Passes reads each entry and the sender
 * with the same parser, so a sender's ipv6 flag and bytes come from an AllowedNetwork; a text that
 * fails to parse is reported but still yields an answer.
 */
#include "host/listen/allowed_networks.h"

#include <gtest/gtest.h>

namespace {

// Whether `address` passes a list made of `networks` (text as --allow takes it).
bool Passes(const std::vector<const char*>& networks, const char* address) {
    std::vector<AllowedNetwork> parsed;
    for (const char* text : networks) {
        AllowedNetwork network;
        // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
        // returning void.
        EXPECT_TRUE(ParseAllowedNetwork(text, &network)) << text;
        parsed.push_back(network);
    }
    AllowedNetwork sender;
    EXPECT_TRUE(ParseAllowedNetwork(address, &sender)) << address;
    return AddressAllowed(parsed, sender.ipv6, sender.bytes);
}

TEST(AllowedNetworks, Matching) {
    const struct {
        std::vector<const char*> networks;
        const char* address;
        bool allowed;
    } cases[] = {
        {{}, "192.0.2.1", true},
        {{}, "2001:db8::1", true},
        {{"192.0.2.1"}, "192.0.2.1", true},
        {{"192.0.2.1"}, "192.0.2.2", false},
        {{"192.0.2.0/24"}, "192.0.2.255", true},
        {{"192.0.2.0/24"}, "192.0.3.0", false},
        {{"192.0.2.128/25"}, "192.0.2.127", false},
        {{"192.0.2.128/25"}, "192.0.2.128", true},
        {{"10.0.0.0/7"}, "11.255.0.1", true},
        {{"10.0.0.0/7"}, "12.0.0.1", false},
        {{"0.0.0.0/0"}, "203.0.113.9", true},
        {{"0.0.0.0/0"}, "::1", false},
        {{"::/0"}, "::1", true},
        {{"::/0"}, "127.0.0.1", false},
        {{"2001:db8::/32"}, "2001:db8:ffff::1", true},
        {{"2001:db8::/33"}, "2001:db8:8000::1", false},
        {{"::1"}, "::1", true},
        {{"::1"}, "::2", false},
        // A mapped IPv4 sender is its IPv4 address.
        {{"127.0.0.0/8"}, "::ffff:127.0.0.1", true},
        {{"127.0.0.0/8"}, "::ffff:128.0.0.1", false},
        // A mapped entry is its IPv4 address (or network), whichever way the sender came.
        {{"::ffff:10.0.0.1"}, "10.0.0.1", true},
        {{"::ffff:10.0.0.1"}, "10.0.0.2", false},
        {{"::ffff:10.0.0.1"}, "::ffff:10.0.0.1", true},
        {{"::ffff:10.0.0.0/120"}, "10.0.0.77", true},
        {{"::ffff:10.0.0.0/120"}, "10.0.1.1", false},
        {{"::ffff:0:0/96"}, "192.0.2.1", true},
        {{"::ffff:0:0/96"}, "2001:db8::1", false},
        {{"::/0"}, "127.0.0.1", false},
        {{"10.0.0.0/8", "::1"}, "::1", true},
        {{"10.0.0.0/8", "::1"}, "10.9.9.9", true},
        {{"10.0.0.0/8", "::1"}, "11.0.0.0", false},
    };
    // The address is streamed so that a failing row can be found.
    for (const auto& c : cases) {
        EXPECT_EQ(Passes(c.networks, c.address), c.allowed) << c.address;
    }
}

TEST(AllowedNetworks, Text) {
    // Rejected: empty or missing parts, prefixes out of range, signed or spaced, brackets, zone
    // indexes, names, leading zeros, hex, extra parts, stray spaces and malformed embedded IPv4.
    for (const char* bad : {"",
                            "/8",
                            "10.0.0.0/",
                            "10.0.0.0/33",
                            "10.0.0.0/+8",
                            "10.0.0.0/ 8",
                            "::1/129",
                            "10.0.0",
                            "[::1]",
                            "fe80::1%1",
                            "10.0.0.0/8/8",
                            "host",
                            "010.0.0.1",
                            "10.0.0.256",
                            "1.2.3.4.5",
                            "10..0.1",
                            "0x7f.0.0.1",
                            "::1 ",
                            " ::1",
                            "1:2:3:4:5:6:7:8:9",
                            "::g",
                            "::1.2.3",
                            "::1.2.3.04"}) {
        AllowedNetwork network;
        EXPECT_FALSE(ParseAllowedNetwork(bad, &network)) << bad;
    }
    // Upper-case hex digits and all eight groups are accepted.
    for (const char* good : {"0.0.0.0", "255.255.255.255", "10.0.0.0/8", "::", "::ffff:10.1.2.3",
                             "2001:DB8::1/64", "1:2:3:4:5:6:7:8"}) {
        AllowedNetwork network;
        EXPECT_TRUE(ParseAllowedNetwork(good, &network)) << good;
    }
    AllowedNetwork network;
    // A /0 on a nonzero address parses, with zero prefix bits: the host bits need not be zero.
    ASSERT_TRUE(ParseAllowedNetwork("10.1.2.3/0", &network));
    EXPECT_EQ(network.prefixBits, 0u);
}

} // namespace
