#include <gtest/gtest.h>

#include <algorithm>
#include <string>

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
void PrintTo(const EntryCase& c, std::ostream* out) { *out << c.name; }

const EntryCase kEntryCases[] = {
    {"hostAndPort", " server.example:7000 ", true, "server.example", 7000},
    {"hostAlone", "server.local", true, "server.local", 7575},
    {"fullyQualified", "server.example.", true, "server.example.", 7575},
    {"underscoreAndHyphen", "lab_hub-2:7575", true, "lab_hub-2", 7575},
    {"ipv4", "192.168.1.5:9000", true, "192.168.1.5", 9000},
    {"bareIpv6", "fe80::1", true, "[fe80::1]", 7575},
    {"bareIpv6Loopback", "::1", true, "[::1]", 7575},
    {"bareIpv6FullLength", "2001:db8:0:0:0:0:0:7575", true, "[2001:db8:0:0:0:0:0:7575]", 7575},
    {"bareIpv6WithZone", "fe80::1%en0", true, "[fe80::1%en0]", 7575},
    {"bracketedIpv6WithPort", "[fe80::1]:7000", true, "[fe80::1]", 7000},
    {"bracketedIpv6", "[::1]", true, "[::1]", 7575},
    {"highestPort", "h:65535", true, "h", 65535},
    {"empty", "  ", false, "No address was entered", 0},
    {"emptyHost", ":7575", false, "\"\" is not a host name", 0},
    {"words", "hello world:7575", false, "\"hello world\" is not a host name", 0},
    {"punctuation", "not an address!!", false, "\"not an address!!\" is not a host name", 0},
    // Whatever a resolver or a hosts file may take passes: numbers it reads as an IPv4 address, labels
    // longer than DNS allows, non-ASCII and odd names.
    {"shortIpv4", "127.1:7000", true, "127.1", 7000},
    {"ipv4AsOneNumber", "2130706433", true, "2130706433", 7575},
    {"numbersThatAreNoAddress", "10.0.0.300", true, "10.0.0.300", 7575},
    {"leadingHyphen", "-host", true, "-host", 7575},
    {"emptyLabel", "a..b", true, "a..b", 7575},
    {"longLabel", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.example", true,
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.example", 7575},
    {"nonAscii", "s\xC3\xA9rver.example:7000", true, "s\xC3\xA9rver.example", 7000},
    {"punctuationInOneWord", "hub!", true, "hub!", 7575},
    // Only what can never reach a host is refused.
    {"tabInside", "a\tb", false, "\"a\\tb\" is not a host name", 0},
    {"controlCharacter", "a\x01" "b:7575", false, "\"a\\x01b\" is not a host name", 0},
    {"noBreakSpace", "a\xC2\xA0" "b", false, "is not a host name", 0},
    {"comma", "a,b:7575", false, "\"a,b\" is not a host name", 0},
    {"closingBracketInAName", "serv]er", false, "\"serv]er\" is not a host name", 0},
    {"colonsInAName", "a:b:7575", false, "\"a:b:7575\" is not a host name", 0},
    {"notAnIpv6", "fe80::1::2", false, "is not a host name", 0},
    {"bracketsAroundAName", "[server]:7575", false, "\"[server]\" is not a host name", 0},
    {"noPortAfterColon", "host:", false, "\"\" is not a port", 0},
    {"portWithLetters", "host:75x", false, "\"75x\" is not a port", 0},
    {"portZero", "host:0", false, "\"0\" is not a port", 0},
    {"portTooHigh", "host:65536", false, "\"65536\" is not a port", 0},
    {"negativePort", "host:-5", false, "\"-5\" is not a port", 0},
    {"portWithBlank", "host: 75", false, "\" 75\" is not a port", 0},
    {"bracketedNoPort", "[fe80::1]:", false, "\"\" is not a port", 0},
    // Its last group could be a port: the address ::1:7575, or ::1 and the port 7575.
    {"unbracketedIpv6WithPort", "::1:7575", false,
     "\"::1:7575\" is not clear: an IPv6 address with a port is written in brackets, as [::1]:7575 (and the "
     "address alone as [::1:7575]).",
     0},
    {"unbracketedLinkLocalWithPort", "fe80::1:47330", false, "as [fe80::1]:47330", 0},
    {"longWordsCut", "hello world hello world hello world hello world:7575", false,
     "\"hello world hello world hello world hell...\" (47 characters) is not a host name", 0},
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

namespace {
// A host name of `length` characters: labels of 63 letters joined by dots, the last one shorter.
std::string hostNameOf(size_t length) {
    std::string name;
    while (name.size() < length) {
        if (!name.empty()) name += '.';
        name += std::string(std::min<size_t>(63, length - name.size()), 'a');
    }
    return name;
}
}  // namespace

TEST(HostPortText, AHostNameHasAtMost253Characters) {
    wxString host, why;
    int port = 0;
    EXPECT_TRUE(HostPortText::parseEntry(hostNameOf(253) + ":7575", host, port, 7575, &why)) << why;
    EXPECT_EQ(host.length(), 253u);
    for (size_t length : {254u, 8000u}) {
        const std::string name = hostNameOf(length);
        ASSERT_EQ(name.size(), length);
        EXPECT_FALSE(HostPortText::parseEntry(name + ":7575", host, port, 7575, &why));
        // The reason quotes the start of the name only.
        EXPECT_EQ(why, wxString::Format("\"%s...\" (%zu characters) is not a host name: a host name has at most 253 "
                                        "characters.",
                                        name.substr(0, 40), length));
        EXPECT_FALSE(HostPortText::isHostText(name));
    }
}

TEST(HostPortText, RemovalsNameWhatTheSameTextAddedOrWhatIsListed) {
    struct Case { const char* entry; const char* host; int port; };
    const Case cases[] = {
        {"fe80::2", "[fe80::2]", 7573},  // as an add reads it
        {" 127.1 ", "127.1", 7573},
        {"[::1]:47330", "[::1]", 47330},
        {"[fe80::1]", "[fe80::1]", 7573},
        {"fe80::1:7573", "fe80::1", 7573},  // as older versions wrote an IPv6 address and its port
        {"10.0.0.9:9000", "10.0.0.9", 9000},
        {"server.local", "server.local", 7573},
        {" host:75x ", "host", 75},
    };
    for (const Case& c : cases) {
        wxString host;
        int port = 0;
        HostPortText::parseRemoval(c.entry, host, port, 7573);
        EXPECT_EQ(host, c.host) << c.entry;
        EXPECT_EQ(port, c.port) << c.entry;
    }
}

// A reverse client's text, read at its last colon where that is clear: the same IPv6 texts as a server entry
// reads them, but for an unbracketed address whose last group is a port. Its removal reads alike.
TEST(HostPortText, AReverseClientsLastGroupIsItsPortWhereThatIsClear) {
    struct Case {
        const char* text;
        bool accepted;
        const char* host;  // the reverse reading; for a refusal, a piece of the reason
        int port;
        bool serverEntryAccepted;  // the same text as a server entry
    };
    const Case cases[] = {
        {"fe80::1:7573", true, "[fe80::1]", 7573, false},
        {"::1:7000", true, "[::1]", 7000, false},
        {"fe80::1:2:3:4:5", true, "[fe80::1:2:3:4]", 5, false},
        {"fe80::2", true, "[fe80::2]", 7573, true},        // "fe80:" is no address: all of it is
        {"1:2:3:4:5:6:7:8", true, "[1:2:3:4:5:6:7:8]", 7573, true},
        {"[fe80::1]:7000", true, "[fe80::1]", 7000, true},
        {"[fe80::1:7573]", true, "[fe80::1:7573]", 7573, true},
        {"10.0.0.9:9000", true, "10.0.0.9", 9000, true},
        {"fe80::1:0", false, "is not clear", 0, false},     // no port: unclear either way
        {"fe80::1:65536", false, "is not clear", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        wxString host, why, entryHost;
        int port = 0, entryPort = 0;
        const bool accepted =
            HostPortText::parseEntry(c.text, host, port, 7573, &why, HostPortText::LastGroup::Port);
        EXPECT_EQ(accepted, c.accepted) << why;
        EXPECT_EQ(HostPortText::parseEntry(c.text, entryHost, entryPort, 7573, nullptr), c.serverEntryAccepted);
        if (!accepted) {
            EXPECT_TRUE(why.Contains(c.host)) << why;
            continue;
        }
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
        wxString removedHost;
        int removedPort = 0;
        HostPortText::parseRemoval(c.text, removedHost, removedPort, 7573, HostPortText::LastGroup::Port);
        EXPECT_EQ(removedHost, host);
        EXPECT_EQ(removedPort, port);
    }
}

TEST(HostPortText, AnIpv6AddressIsWrittenInBracketsAndResolvedWithout) {
    EXPECT_EQ(HostPortText::bracketed("::1"), "[::1]");
    EXPECT_EQ(HostPortText::bracketed("[::1]"), "[::1]");
    EXPECT_EQ(HostPortText::bracketed("server.local"), "server.local");
    EXPECT_EQ(HostPortText::joinHostPort("fe80::1", 7573), "[fe80::1]:7573");
    EXPECT_EQ(HostPortText::joinHostPort("[fe80::1]", 7573), "[fe80::1]:7573");
    EXPECT_EQ(HostPortText::joinHostPort("10.0.0.9", 9000), "10.0.0.9:9000");
    EXPECT_EQ(HostPortText::resolverHost("[fe80::1%en0]"), "fe80::1%en0");
    EXPECT_EQ(HostPortText::resolverHost("::1"), "::1");
    EXPECT_EQ(HostPortText::resolverHost("server.local"), "server.local");
    EXPECT_EQ(HostPortText::resolverHost("[]"), "");
    // A reverse client as a server gets it and lists it: "%s:%d" with the bare address.
    EXPECT_EQ(HostPortText::bareHostPort("[fe80::1]", 7573), "fe80::1:7573");
    EXPECT_EQ(HostPortText::bareHostPort("fe80::1", 7573), "fe80::1:7573");
    EXPECT_EQ(HostPortText::bareHostPort("10.0.0.9", 9000), "10.0.0.9:9000");
}

// The address parsers read up to a NUL: "::4" followed by a NUL and more is no IPv6 address.
TEST(HostPortText, ATextWithANulIsNoAddress) {
    wxString host, why;
    int port = 0;
    for (const std::string& text : {std::string("::4\0" "0", 5), std::string("[::4\0" "0]:7575", 11),
                                    std::string("10.0.0.1\0" "x", 10)}) {
        EXPECT_FALSE(HostPortText::parseEntry(wxString::FromUTF8(text.data(), text.size()), host, port, 7575, &why));
        EXPECT_NE(why.Find("\\x00"), wxNOT_FOUND) << why;  // the reason shows it escaped
    }
}
