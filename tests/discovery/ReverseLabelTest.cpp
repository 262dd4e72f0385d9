// The label under which a reverse listener offers a server: its numeric address in upper case, an IPv4
// client on the dual-stack socket shown as its dotted address.
#include <gtest/gtest.h>

#include "discovery/ReverseLookupService.h"

TEST(ReverseLabel, NumericAddressesBecomeLabels) {
    const std::pair<const char*, const char*> cases[] = {
        {"192.0.2.7", "192.0.2.7"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"fe80::1%en0", "FE80::1%EN0"},
        {"::1", "::1"},
        {"2001:db8::ffff:1", "2001:DB8::FFFF:1"},
    };
    for (const auto& [numeric, label] : cases) EXPECT_EQ(ReverseLookupService::labelFor(numeric), wxString(label)) << numeric;
}
