#include <gtest/gtest.h>

#include "foundation/HostPortText.h"

TEST(HostPortText, ParseHostPort) {
    struct Case { const char* input; int defaultPort; const char* host; int port; };
    const Case cases[] = {
        {"  192.168.1.5:7575 \t\n", 1, "192.168.1.5", 7575},
        {"server.example", 7575, "server.example", 7575},
        {"fe80::1", 7575, "fe80::1", 7575},
        {"[fe80::1]", 7575, "[fe80::1]", 7575},
        {"[fe80::1]:7000", 7575, "[fe80::1]", 7000},
        {"host:", 7575, "host", 0},
        {"host:abc", 7575, "host", 0},
        {"host:7575x", 1, "host", 7575},
        {"host:-5", 1, "host", -5},        // no range check: callers refuse it
        {"host:99999", 1, "host", 99999},  // likewise
        {"host:4294967297", 1, "host", 1}, // cut to 32 bits
        {"host:99999999999999999999999", 1, "host", -1},  // saturated like strtol, then cut
        {"", 7575, "", 7575},
    };
    for (const Case& c : cases) {
        wxString host = "stale";
        int port = -42;
        HostPortText::parseHostPort(c.input, host, port, c.defaultPort);
        EXPECT_EQ(host, c.host) << c.input;
        EXPECT_EQ(port, c.port) << c.input;
    }
}

namespace {
// A typed entry: accepted with its host and port, or refused with a reason that names what is wrong.
struct EntryCase {
    const char* name;
    const char* input;
    bool accepted;
    const char* host;  // accepted: the host; refused: a part of the reason
    int port;
};

const EntryCase kEntryCases[] = {
    {"hostAndPort", " server.example:7000 ", true, "server.example", 7000},
    {"hostAlone", "server.local", true, "server.local", 7575},
    {"fullyQualified", "server.example.", true, "server.example.", 7575},
    {"underscoreAndHyphen", "lab_hub-2:7575", true, "lab_hub-2", 7575},
    {"ipv4", "192.168.1.5:9000", true, "192.168.1.5", 9000},
    {"bareIpv6", "fe80::1", true, "fe80::1", 7575},
    {"bareIpv6WithZone", "fe80::1%en0", true, "fe80::1%en0", 7575},
    {"bracketedIpv6WithPort", "[fe80::1]:7000", true, "[fe80::1]", 7000},
    {"bracketedIpv6", "[::1]", true, "[::1]", 7575},
    {"highestPort", "h:65535", true, "h", 65535},
    {"empty", "  ", false, "No address was entered", 0},
    {"emptyHost", ":7575", false, "\"\" is not a host name", 0},
    {"words", "hello world:7575", false, "\"hello world\" is not a host name", 0},
    {"punctuation", "not an address!!", false, "\"not an address!!\" is not a host name", 0},
    {"leadingHyphen", "-host", false, "is not a host name", 0},
    {"emptyLabel", "a..b", false, "is not a host name", 0},
    {"longLabel", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.example", false,
     "is not a host name", 0},
    {"numbersThatAreNoAddress", "10.0.0.300", false, "\"10.0.0.300\" is not a host name", 0},
    {"shortDottedNumbers", "1.2.3", false, "is not a host name", 0},
    {"notAnIpv6", "fe80::1::2", false, "is not a host name", 0},
    {"bracketsAroundAName", "[server]:7575", false, "\"[server]\" is not a host name", 0},
    {"nonAscii", "s\xC3\xA9rver.example", false, "is not a host name", 0},
    {"noPortAfterColon", "host:", false, "\"\" is not a port", 0},
    {"portWithLetters", "host:75x", false, "\"75x\" is not a port", 0},
    {"portZero", "host:0", false, "\"0\" is not a port", 0},
    {"portTooHigh", "host:65536", false, "\"65536\" is not a port", 0},
    {"negativePort", "host:-5", false, "\"-5\" is not a port", 0},
    {"portWithBlank", "host: 75", false, "\" 75\" is not a port", 0},
    {"bracketedNoPort", "[fe80::1]:", false, "\"\" is not a port", 0},
};

class HostPortEntry : public ::testing::TestWithParam<EntryCase> {};
}  // namespace

TEST_P(HostPortEntry, IsAcceptedOnlyAsAnAddress) {
    const EntryCase& c = GetParam();
    wxString host = "untouched", why;
    int port = -42;
    const bool accepted = HostPortText::parseEntry(wxString::FromUTF8(c.input), host, port, 7575, &why);
    ASSERT_EQ(accepted, c.accepted) << why;
    if (c.accepted) {
        EXPECT_EQ(host, wxString::FromUTF8(c.host));
        EXPECT_EQ(port, c.port);
        EXPECT_TRUE(why.empty());
        return;
    }
    EXPECT_EQ(host, "untouched");
    EXPECT_EQ(port, -42);
    EXPECT_NE(why.utf8_string().find(c.host), std::string::npos) << why;
}

INSTANTIATE_TEST_SUITE_P(Entries, HostPortEntry, ::testing::ValuesIn(kEntryCases),
                         [](const ::testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });
