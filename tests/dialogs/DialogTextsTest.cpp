// The dialogs' texts and parsers, without a display.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "dialogs/DialogTexts.h"
#include "dialogs/TreeItemData.h"
#include "foundation/Base58.h"

using DialogTexts::splitKeepingEmpty;

namespace {
// One split input and the pieces expected from it; name labels the case.
struct SplitCase {
    const char* name;
    const char* text;
    std::vector<wxString> parts;
};
// googletest prints a case by its name alone in failure messages.
void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }
class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, KeepsInnerEmptiesDropsTrailingOnes) {
    EXPECT_EQ(splitKeepingEmpty(GetParam().text, ","), GetParam().parts);
}
// Inner and leading empty pieces are kept and trailing ones are dropped. "a,b,," gives "a" and
// "b", while ",,," (four empty pieces) keeps a single empty piece and "" gives none at all.
INSTANTIATE_TEST_SUITE_P(
    Lists, SplitTest,
    ::testing::Values(SplitCase{"empty", "", {}}, SplitCase{"one", "a", {"a"}}, SplitCase{"two", "a,b", {"a", "b"}},
                      SplitCase{"gap", "a,,b", {"a", "", "b"}}, SplitCase{"leading", ",a", {"", "a"}},
                      SplitCase{"trailing", "a,b,,", {"a", "b"}}, SplitCase{"commasOnly", ",,,", {""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DialogTextsTest, DecimalValuesAndLastColonSplit) {
    // Leading blanks are skipped and a sign is read; the digits stop at the first other character,
    // and text with no digits gives 0.
    EXPECT_EQ(DialogTexts::leadingDecimal("  42abc"), 42);
    EXPECT_EQ(DialogTexts::leadingDecimal("-5"), -5);
    EXPECT_EQ(DialogTexts::leadingDecimal("abc"), 0);
    EXPECT_EQ(DialogTexts::leadingDecimal(""), 0);
    wxString host;
    int port = -1;
    // The split is at the last colon, so an unbracketed IPv6 address followed by a port splits
    // into "fe80::1" and 7573.
    DialogTexts::splitAtLastColon("fe80::1:7573", &host, &port);
    EXPECT_EQ(host, "fe80::1");
    EXPECT_EQ(port, 7573);
    // An empty port after the colon gives 0.
    DialogTexts::splitAtLastColon("host:", &host, &port);
    EXPECT_EQ(host, "host");
    EXPECT_EQ(port, 0);
    DialogTexts::splitAtLastColon("9000", &host, &port);  // no colon: all host, its own value the port
    EXPECT_EQ(host, "9000");
    EXPECT_EQ(port, 9000);
}

TEST(DialogTextsTest, IgnoredDeviceRows) {
    wxString row;
    // Vendor and product are read as hex and written as "0x" plus four lowercase digits, padded
    // into 13-character columns ("0x046d" plus seven blanks), followed by the serial.
    ASSERT_TRUE(DialogTexts::ignoredDeviceRow("046d/c52b/ABC123", &row));
    EXPECT_EQ(row, "0x046d       0xc52b       ABC123");
    ASSERT_TRUE(DialogTexts::ignoredDeviceRow("0x46D/C52B", &row));
    // The prefix and upper case are accepted; without a serial, the third column is empty.
    EXPECT_EQ(row, "0x046d       0xc52b       ");
    ASSERT_TRUE(DialogTexts::ignoredDeviceRow("1/2/s/extra", &row));
    // Pieces after the third are ignored.
    EXPECT_EQ(row, "0x0001       0x0002       s");
    // Refused: fewer than two pieces, an empty vendor or product, or a piece that is not hex all
    // the way through.
    for (const char* bad : {"046d", "zzzz/c52b", "046d/", "/c52b", "12g4/1", ""})
        EXPECT_FALSE(DialogTexts::ignoredDeviceRow(bad, &row)) << bad;
}

TEST(DialogTextsTest, IgnoredDevicesHeadingStandsOverItsColumns) {
    wxString row;
    ASSERT_TRUE(DialogTexts::ignoredDeviceRow("046d/c52b/ABC123", &row));
    // Each tab-separated name is padded to its column's 13 characters ("Vendor Id" gets four
    // blanks), so every name starts above its column, as the two find checks prove.
    const wxString heading = DialogTexts::ignoredDevicesHeading("Vendor Id\tProduct Id\tSerial Number");
    EXPECT_EQ(heading, "Vendor Id    Product Id   Serial Number");
    EXPECT_EQ(heading.find("Product Id"), row.find("0xc52b"));
    EXPECT_EQ(heading.find("Serial Number"), row.find("ABC123"));
    // A name longer than its column still keeps one blank before the next.
    EXPECT_EQ(DialogTexts::ignoredDevicesHeading("Identifiant du fabricant\tB"), "Identifiant du fabricant B");
    // A single name with no tab comes back unchanged.
    EXPECT_EQ(DialogTexts::ignoredDevicesHeading("Alone"), "Alone");
}

// The item's own connection UUID is all 1s and the bound one all 2s, so by default the device is
// bound to another connection.
DeviceTreeItemData device(uint8_t state) {
    DeviceEvent event;
    event.state = state;
    event.connectionUUID.fill(1);
    event.boundConnectionUUID.fill(2);
    return DeviceTreeItemData(event, "");
}

TEST(DialogTextsTest, DeviceInUseTexts) {
    // State 1 reads as unused.
    EXPECT_EQ(DialogTexts::deviceInUseText(device(1)), "No one is using this device");
    DeviceTreeItemData ours = device(3);
    // Equal own and bound UUIDs read as this client's use.
    ours.boundConnectionUUID = ours.connectionUUID;
    EXPECT_EQ(DialogTexts::deviceInUseText(ours), "You are using this device");
    DeviceTreeItemData hidden = device(3);
    // Hidden client info wins even though a client id is set.
    hidden.hideClientInfo = true;
    hidden.clientId = "someone";
    EXPECT_EQ(DialogTexts::deviceInUseText(hidden), "In use elsewhere");
    DeviceTreeItemData other = device(3);
    other.clientId = "Ann (ann)";
    other.boundClientHostname = "annbox";
    other.boundConnectionIp = {10, 0, 0, 7};
    EXPECT_EQ(DialogTexts::deviceInUseText(other),
              "This device is being used by:\n\nUSER: Ann (ann)\nHOST: annbox\nIP: 10.0.0.7\n");
    // With no user or host set, only the IP line is written; IPv6 is used when no IPv4 bytes are
    // set.
    DeviceTreeItemData v6 = device(3);  // no IPv4 bytes: the IPv6 address, and only the IP line
    inet_pton(AF_INET6, "fe80::1", v6.boundConnectionIp6.data());
    EXPECT_EQ(DialogTexts::deviceInUseText(v6), "This device is being used by:\n\nIP: fe80::1\n");
    DeviceTreeItemData unknown = device(3);  // no address of either kind: said so, not "::"
    unknown.clientId = "Ann (ann)";
    EXPECT_EQ(DialogTexts::deviceInUseText(unknown), "This device is being used by:\n\nUSER: Ann (ann)\nIP: unknown\n");
}

// A device in use is not ignored: this client is told to stop using it, another user's use is named (this
// user cannot stop it).
TEST(DialogTextsTest, IgnoreRefusalSaysWhoUsesTheDevice) {
    DeviceTreeItemData ours = device(3);
    ours.product = "Stick";
    // Bound to this client: it is asked to stop using the device itself.
    ours.boundConnectionUUID = ours.connectionUUID;
    EXPECT_EQ(DialogTexts::ignoreRefusalText(ours), "Please stop using the device before ignoring it");
    DeviceTreeItemData other = device(3);
    other.product = "Printer";
    other.clientId = "alice (501)";
    other.boundClientHostname = "mac1";
    // Only the part of the client id before the parenthesis is named: "alice (501)" becomes
    // "alice", followed by the host.
    EXPECT_EQ(DialogTexts::ignoreRefusalText(other),
              "\"Printer\" is in use by alice at mac1: it can be ignored once nobody uses it.");
    // With client info hidden, neither user nor host is given; the nickname that is set is quoted
    // instead of the product.
    other.hideClientInfo = true;
    other.nickname = "Lab printer";
    EXPECT_EQ(DialogTexts::ignoreRefusalText(other),
              "\"Lab printer\" is in use elsewhere: it can be ignored once nobody uses it.");
}

TEST(DialogTextsTest, TimeInUseVersionsAndElapsedText) {
    // The limit is 4.3.8: 4.3.7 is below it, 4.3.8 and later are at or above it, and 3.9.9 is
    // below it whatever its minor and revision numbers are.
    EXPECT_FALSE(DialogTexts::serverKnowsTimeInUse(4, 3, 7));
    EXPECT_TRUE(DialogTexts::serverKnowsTimeInUse(4, 3, 8));
    EXPECT_TRUE(DialogTexts::serverKnowsTimeInUse(4, 4, 0));
    EXPECT_TRUE(DialogTexts::serverKnowsTimeInUse(5, 0, 0));
    EXPECT_FALSE(DialogTexts::serverKnowsTimeInUse(3, 9, 9));
    // 3725 seconds is 1 h 2 min 5 s; 90000 seconds is 25 h, so hours keep counting past 24.
    EXPECT_EQ(DialogTexts::elapsedText(3725), "01:02:05");
    EXPECT_EQ(DialogTexts::elapsedText(90000), "25:00:00");
    const wxDateTime since(13, wxDateTime::Dec, 2026, 9, 5, 7);
    // The start is written as date and time, followed by the elapsed text: 3726 seconds gives
    // 01:02:06.
    EXPECT_EQ(DialogTexts::sinceLine(since, 3726), "Since 2026-12-13 09:05:07 (01:02:06 ago)");
}

// A server item with the given host and secure flag on port 7575.
ConnectionTreeItemData server(const char* host, bool secure) {
    ConnectionEvent event;
    event.host = host;
    event.port = 7575;
    event.secure = secure;
    return ConnectionTreeItemData(event);
}

TEST(DialogTextsTest, ServerStateAndAddressTexts) {
    // For state 4, the error flag adds "(error)".
    EXPECT_EQ(DialogTexts::serverStateText(4, false), "Connecting");
    EXPECT_EQ(DialogTexts::serverStateText(4, true), "Connecting (error)");
    EXPECT_EQ(DialogTexts::serverStateText(1, false), "Connected");
    EXPECT_EQ(DialogTexts::serverStateText(2, false), "Logged in");
    // The second argument is the resolved address: when it equals the host, only host:port is
    // shown; otherwise it follows in parentheses with the same port.
    EXPECT_EQ(DialogTexts::serverAddressText(server("127.0.0.1", false), "x", "y"), "127.0.0.1:7575");
    EXPECT_EQ(DialogTexts::serverAddressText(server("hub.local", false), "10.1.1.1", "y"),
              "hub.local:7575 (10.1.1.1:7575)");
    // An IPv6 address is the address itself, written in brackets before its port; a name's address too.
    EXPECT_EQ(DialogTexts::serverAddressText(server("[::1]", false), "::1", "y"), "[::1]:7575");
    // An IPv6 host is bracketed as written; "FE80::1" counts as the same address as "fe80::1", so
    // nothing is added in parentheses.
    EXPECT_EQ(DialogTexts::serverAddressText(server("FE80::1", false), "fe80::1", "y"), "[FE80::1]:7575");
    EXPECT_EQ(DialogTexts::serverAddressText(server("hub.local", false), "::1", "y"), "hub.local:7575 ([::1]:7575)");
    // For a secure server the third argument is shown in parentheses, in place of the resolved
    // address.
    EXPECT_EQ(DialogTexts::serverAddressText(server("127.0.0.1", true), "x", "CN=hub"), "127.0.0.1:7575 (CN=hub)");
    ConnectionTreeItemData rendezvous = server("127.0.0.1", true);
    rendezvous.nexlumeAvailable = true;
    rendezvous.nexlumeId.fill(9);
    rendezvous.transportId.fill(9);
    // With Nexlume available and its ids set, the address part becomes "via Nexlume".
    EXPECT_EQ(DialogTexts::serverAddressText(rendezvous, "x", "CN=hub"), "via Nexlume (CN=hub)");
    // Ignore lists start at 3.9: 3.8 has none.
    EXPECT_FALSE(DialogTexts::serverHasIgnoreList(3, 8));
    EXPECT_TRUE(DialogTexts::serverHasIgnoreList(3, 9));
    EXPECT_TRUE(DialogTexts::serverHasIgnoreList(4, 0));
}

// The switch state, the authorized status and whether this is the first render go in; what the row
// should show comes out. The tooltip and status are compared only when the row sets them, and
// timer is the expected waitForStatus.
struct RowCase {
    const char* name;
    bool enabled;
    uint8_t authorized;
    bool firstRender;
    bool setTooltip;
    const char* tooltip;
    bool setStatus;
    const char* status;
    const char* link;
    bool grey, timer;
};
void PrintTo(const RowCase& c, std::ostream* out) { *out << c.name; }
class NexlumeRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(NexlumeRowTest, LooksAsItsSwitchAndStatusSay) {
    const RowCase& c = GetParam();
    const DialogTexts::NexlumeRowLook look = DialogTexts::nexlumeRowLook(c.enabled, c.authorized, c.firstRender);
    EXPECT_EQ(look.setTooltip, c.setTooltip);
    if (c.setTooltip) {
        EXPECT_EQ(look.tooltip, c.tooltip);
    }
    EXPECT_EQ(look.setStatus, c.setStatus);
    if (c.setStatus) {
        EXPECT_EQ(look.status, c.status);
    }
    EXPECT_EQ(look.link, c.link);
    EXPECT_EQ(look.grey, c.grey);
    EXPECT_EQ(look.waitForStatus, c.timer);
}
const char* const kActive = "Send this Nexlume address to anyone and they can connect to this server";
const char* const kNotSubscribed = "This server isnt subscribed to Nexlume";
// Per the case names, authorized 1 is active, 2 not subscribed and 0 pending; 5 stands for any
// other value, for which neither the tooltip nor the status is set. The waiting timer is expected
// only when the switch is on, the status is pending and it is the first render.
INSTANTIATE_TEST_SUITE_P(
    Rows, NexlumeRowTest,
    ::testing::Values(RowCase{"onActive", true, 1, false, true, kActive, true, "", "(Disable)", false, false},
                      RowCase{"onNotSubscribed", true, 2, false, true, kNotSubscribed, true, "(Not Subscribed)",
                              "(Enable)", true, false},
                      RowCase{"onNotSubscribedFirst", true, 2, true, true, kNotSubscribed, false, "", "(Enable)",
                              true, false},
                      RowCase{"onPending", true, 0, true, true, "", true, "", "", true, true},
                      RowCase{"offNotSubscribed", false, 2, false, true, kNotSubscribed, true, "(Not Subscribed)",
                              "(Enable)", true, false},
                      RowCase{"offActive", false, 1, false, true, "Nexlume is disabled", true, "", "(Enable)", true,
                              false},
                      RowCase{"offPending", false, 0, false, true, "", true, "", "(Enable)", true, false},
                      RowCase{"offOther", false, 5, false, false, "", false, "", "(Enable)", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DialogTextsTest, NexlumeAddressIsBase58OfIdAndPin) {
    uint8_t id[16], pin[4] = {0, 0, 1, 2};
    for (int i = 0; i < 16; ++i) id[i] = uint8_t(i + 1);
    // The address is the Base58 text of the 16-byte id, a '-', then the Base58 text of the 4-byte
    // pin.
    EXPECT_EQ(DialogTexts::nexlumeAddress(id, pin), wxString(Base58::encode(id, 16) + "-" + Base58::encode(pin, 4)));
    // A fixed suffix, which does not depend on Base58::encode, checks the pin's encoding itself.
    EXPECT_TRUE(DialogTexts::nexlumeAddress(id, pin).EndsWith("-115T"));
}
}  // namespace
