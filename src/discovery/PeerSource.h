// PeerSource: what a reverse listener counts a peer by, for its places and its penalties. An IPv4 address is
// its own source. An IPv6 address counts by its /64 prefix: that is the block one host or one site network is
// given, and within it a host may take as many addresses as it likes, so counting each address would give a
// single peer thousands of places. An IPv4 client on a dual-stack socket ("::ffff:192.0.2.7") is its IPv4
// address. Link-local addresses ("fe80::...%eth0") count by their prefix and zone, like any other.
//
// A parser: no I/O, no state; any thread.
#pragma once

#include <string>

class PeerSource {
public:
    static constexpr int ipv6PrefixBits = 64;

    // The source of the numeric address `address` (either case; an IPv6 zone "%name" is kept): an IPv4
    // address as it stands, an IPv6 address as its prefix in upper case ("2001:DB8:1:2::/64", with
    // "%ZONE" after it for a zoned one), an IPv4-mapped one as its dotted IPv4 address. Text that is no
    // numeric IPv6 address is its own source.
    static std::string of(const std::string& address);
    // `address` as a log line shows it: with its source after it when that is a prefix
    // ("2001:DB8::5 (2001:DB8::/64)"), so that a count "from that address" reads as the prefix's.
    static std::string shown(const std::string& address);
};
