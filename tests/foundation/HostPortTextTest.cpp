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
