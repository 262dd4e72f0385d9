// What a reverse listener counts a peer by: an IPv4 address as it stands, an IPv6 address by its /64 prefix,
// an IPv4 client on the dual-stack socket by its IPv4 address; and the places and penalties counted so.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "discovery/FairPlaces.h"
#include "discovery/PeerSource.h"
#include "discovery/SourcePenalties.h"

using namespace std::chrono_literals;

namespace {
struct SourceCase {
    const char* name;
    const char* address;
    const char* source;
};
void PrintTo(const SourceCase& c, std::ostream* out) { *out << c.name; }
class PeerSources : public ::testing::TestWithParam<SourceCase> {};
}  // namespace

TEST_P(PeerSources, AreCountedBy) { EXPECT_EQ(PeerSource::of(GetParam().address), GetParam().source); }

INSTANTIATE_TEST_SUITE_P(
    Addresses, PeerSources,
    ::testing::Values(SourceCase{"Ipv4AsItStands", "192.0.2.7", "192.0.2.7"},
                      SourceCase{"MappedIpv4AsItsIpv4", "::FFFF:192.0.2.7", "192.0.2.7"},
                      SourceCase{"MappedIpv4InLowerCase", "::ffff:192.0.2.7", "192.0.2.7"},
                      SourceCase{"Ipv6ByItsPrefix", "2001:DB8:1:2:AAAA:BBBB:CCCC:DDDD", "2001:DB8:1:2::/64"},
                      SourceCase{"AnotherAddressOfThePrefix", "2001:db8:1:2::1", "2001:DB8:1:2::/64"},
                      SourceCase{"TheNextPrefixIsAnother", "2001:DB8:1:3::1", "2001:DB8:1:3::/64"},
                      SourceCase{"Loopback", "::1", "::/64"},
                      SourceCase{"LinkLocalWithItsZone", "FE80::1234:5678%EN0", "FE80::/64%EN0"},
                      SourceCase{"LinkLocalOnAnotherLinkIsAnother", "fe80::1234:5678%eth1", "FE80::/64%ETH1"},
                      SourceCase{"NoAddressIsItsOwn", "A", "A"},
                      SourceCase{"NotIpv6IsItsOwn", "2001:DB8::G", "2001:DB8::G"}),
    [](const ::testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });

TEST(PeerSourceCounts, ALineShowsAnIpv6PeerWithItsPrefix) {
    EXPECT_EQ(PeerSource::shown("192.0.2.7"), "192.0.2.7");
    EXPECT_EQ(PeerSource::shown("2001:DB8::5"), "2001:DB8::5 (2001:DB8::/64)");
}

// 128 squatters from 128 addresses of one /64 hold that prefix's share of places only: a server from another
// address gets a free place, with no place taken from anyone.
TEST(PeerSourceCounts, SquattersFromOnePrefixHoldOneAddressesShare) {
    FairPlaces places(128, 32);
    size_t admitted = 0;
    for (int i = 1; i <= 128; ++i) {
        char address[64];
        std::snprintf(address, sizeof address, "2001:db8:51:7::%x", i);
        admitted += places.take(address).verdict == FairPlaces::Verdict::Admitted;
    }
    EXPECT_EQ(admitted, 32u);
    EXPECT_EQ(places.heldFrom("2001:db8:51:7::ffff"), 32u);
    EXPECT_EQ(places.take("192.0.2.7").verdict, FairPlaces::Verdict::Admitted);
    EXPECT_EQ(places.take("2001:db8:51:8::1").verdict, FairPlaces::Verdict::Admitted);
}

// A peer that connects and closes from ever new addresses of its /64 is held back as one address is.
TEST(PeerSourceCounts, APenaltyFollowsThePrefixNotTheAddress) {
    SourcePenalties penalties(SourcePenalties::Rules{});
    const auto t0 = SourcePenalties::Clock::now();
    for (int i = 1; i <= 10; ++i) penalties.failed("2001:db8:51:7::" + std::to_string(i), t0);
    EXPECT_EQ(penalties.refusedFor("2001:db8:51:7::ffff", t0), 5s);
    EXPECT_EQ(penalties.refusedFor("::ffff:192.0.2.7", t0), 0s);
    EXPECT_EQ(penalties.refusedFor("2001:db8:51:8::1", t0), 0s) << "the next prefix is another source";
    EXPECT_EQ(penalties.listed(), 1u);
    penalties.loggedIn("2001:db8:51:7::abcd");  // a login from the prefix clears it
    EXPECT_EQ(penalties.refusedFor("2001:db8:51:7::1", t0), 0s);
    // An IPv4 client seen on the dual-stack socket shares its IPv4 address's penalty.
    for (int i = 0; i < 10; ++i) penalties.failed("::ffff:192.0.2.9", t0);
    EXPECT_EQ(penalties.refusedFor("192.0.2.9", t0), 5s);
}
