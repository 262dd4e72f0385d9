/*
 * Checks the reports StateReports builds from a StateMirror and the settings of a FakeApplication:
 * the plain-text list, the XML state document and its UTF-8 bytes, and the per-server and
 * per-device info texts. The Fixture feeds records into the mirror and hands back the mirror's
 * stored copies, so a test edits them in place after adding and the reports read the edited
 * values. Auto-use rules are "/AutoShare/..." keys set on the fake application before a report is
 * asked for.
 */
#include <gtest/gtest.h>

#include "core/StateMirror.h"
#include "core/StateReports.h"
#include "foundation/LocalDateTime.h"
#include "support/FakeApplication.h"
#include "support/WxPrinters.h"

namespace {
struct Fixture {
    StateMirror mirror;
    FakeApplication app;
    // Declared after mirror and app, so both are constructed before reports is built from them.
    StateReports reports{mirror, app};

    ConnectionEvent& addServer(uint16_t id, const wxString& hostname) {
        ConnectionEvent record;
        record.connectionId = id;
        record.state = 3;
        record.serverName = "Hub";
        record.serverSerial = "SN1";
        record.hostname = hostname;
        record.host = "127.0.0.1";
        record.port = 7575;
        // Five seconds in the past, so the server shows a running connected time.
        record.connectedTime = time(nullptr) - 5;
        mirror.applyConnectionRecord(record);
        // Returns the mirror's stored record, not the local one, so later edits reach the reports.
        return mirror.find(id)->connection;
    }
    DeviceEvent& addDevice(uint16_t id, uint32_t address) {
        DeviceEvent record;
        record.connectionId = id;
        record.address = address;
        record.state = 1;
        record.product = "Stick";
        record.vendor = "Maker & Co";
        record.idVendor = 0x1234;
        record.idProduct = 0x5678;
        mirror.applyDeviceRecord(record);
        return *mirror.findDevice(address, id);
    }
};
}  // namespace

TEST(StateReports, EmptyMirror) {
    Fixture f;
    // An empty mirror still gives a self-closing root element and a trailing newline; the other
    // reports give empty texts.
    EXPECT_EQ(f.reports.stateAsXML(), "<state/>\n");
    EXPECT_EQ(f.reports.stateAsString().utf8_string(), "");
    EXPECT_EQ(f.reports.serverInfo("Hub"), "");
    EXPECT_EQ(f.reports.deviceInfo(1, 1), "");
}

TEST(StateReports, ListLinesAddressFormsMarksAndUsers) {
    Fixture f;
    f.addServer(2, "");
    f.addDevice(2, 3);
    DeviceEvent& named = f.addDevice(2, 4);
    named.nickname = "Mine";
    f.mirror.applyComPort(4, 2, "ttyUSB0");
    DeviceEvent& other = f.addDevice(2, 5);
    other.clientId = "bob";
    other.hideClientInfo = true;
    other.boundConnectionUUID[0] = 2;
    DeviceEvent& visible = f.addDevice(2, 6);
    visible.clientId = "carol";
    visible.boundConnectionUUID[0] = 1;
    visible.boundConnectionIp6[15] = 1;  // ::1, no IPv4 bytes
    DeviceEvent& mine = f.addDevice(2, 7);
    mine.clientId = "me";
    f.app.set("/AutoShare/All", "1");
    // With an empty hostname a device address is written as the connectionId shifted left 32 bits
    // plus the device address: 2 × 4294967296 + 7 = 8589934599. Devices appear from the last added
    // to the first. "All" puts * on every device but leaves the server line unmarked. A com port
    // comes before the name, and a nickname replaces the product.
    EXPECT_EQ(f.reports.stateAsString().utf8_string(),
              "Hub (127.0.0.1:7575) \n"
              "  *--> Stick (8589934599) (In-use by you)\n"
              "  *--> Stick (8589934598) (In-use by:carol at ::1)\n"
              "  *--> Stick (8589934597) (In-use by someone)\n"
              "  *--> (ttyUSB0) Mine (8589934596) \n"
              "  *--> Stick (8589934595) \n");
}

TEST(StateReports, ServerRuleHostnameAndControlCharacters) {
    Fixture f;
    ConnectionEvent& server = f.addServer(1, "myhub");
    server.serverName = "Hub\nFAKE LINE";
    f.addDevice(1, 3);
    f.app.set("/AutoShare/SN1", "1");
    // The newline in the server name comes out as a space, so a name cannot forge a list line. A
    // nonempty hostname replaces the host on the server line and in the device address (myhub.3).
    // The SN1 rule marks both the server and its device.
    EXPECT_EQ(f.reports.stateAsString().utf8_string(), "Hub FAKE LINE (myhub:7575) *\n  *--> Stick (myhub.3) \n");
}

TEST(StateReports, XmlCarriesIpPortNameAndFirstAutoUseLevel) {
    Fixture f;
    f.addServer(1, "myhub");
    f.addDevice(1, 3);
    f.mirror.applyComPort(3, 1, "tty&1");
    // Rule keys use decimal ids, product before vendor: 0x5678 is 22136 and 0x1234 is 4660. With
    // this device rule and the port rule SN1.3 both on, the device rule is the one reported.
    f.app.set("/AutoShare/SN1.22136.4660", "1");
    f.app.set("/AutoShare/SN1.3", "1");
    wxString xml = f.reports.stateAsXML();
    EXPECT_TRUE(xml.StartsWith("<state>\n    <server>\n        <connection ")) << xml;
    EXPECT_NE(xml.Find("vendor=\"Maker &amp; Co\""), wxNOT_FOUND) << xml;
    EXPECT_NE(xml.Find("ip=\"\"/>"), wxNOT_FOUND) << xml;
    EXPECT_NE(xml.Find("comPortName=\"tty&amp;1\" autoUse=\"device\"/>"), wxNOT_FOUND) << xml;
    EXPECT_TRUE(xml.EndsWith("    </server>\n</state>\n")) << xml;
    // The bytes the command interface sends are that document in UTF-8, non-ASCII texts included.
    f.addDevice(1, 4).product = wxString(L"Cl\u00e9 \u6d4b\u8bd5");
    EXPECT_EQ(f.reports.stateAsUtf8XML(), f.reports.stateAsXML().utf8_string());
    EXPECT_NE(f.reports.stateAsUtf8XML().find("product=\"Cl\xC3\xA9 \xE6\xB5\x8B\xE8\xAF\x95\""), std::string::npos);
}

// The whole document, byte for byte: attribute order, value forms, entities, texts that cannot be UTF-8,
// com ports and every auto-use level; scripts and the service front end read it.
TEST(StateReports, XmlDocumentByteForByte) {
    Fixture f;
    ConnectionEvent& hub = f.addServer(1, "myhub");
    hub.secure = true;
    hub.serverMajor = 6;
    hub.serverRevision = 3;
    hub.interfaceName = "en0";
    hub.connectedTime = 1700000000;
    // A first byte of 0xFB gives the Base64 digits "+w": 111110 is 62 ('+') and 11 followed by
    // 0000 is 48 ('w').
    hub.uuid[0] = 0xFB;
    hub.nexlumePin = {1, 2, 3, 4};
    // Written as an unsigned 32-bit value: -1 becomes 4294967295.
    hub.nexlumeAuthorized = -1;
    DeviceEvent& first = f.addDevice(1, 3);
    // Exercises all five XML entities, non-ASCII text, and a tab and newline, which are expected
    // raw inside the attribute.
    first.product = wxString(L"<\"Cl\u00e9\">'s \u6d4b\t\nx");
    first.deviceSerial = "A&B";
    first.nickname = "Mine";
    first.clientId = "bob";
    first.hideClientInfo = true;
    first.boundConnectionIp = {127, 0, 0, 2};
    first.connectionUUID[15] = 7;
    first.numConfigurations = 1;
    first.firstInterfaceClass = 255;
    f.mirror.applyComPort(3, 1, "tty&1");
    DeviceEvent& second = f.addDevice(1, 4);
    second.product = wxString(1, wchar_t(0xD800));  // no Unicode scalar value: written empty
    second.idProduct = 9;
    f.addDevice(1, 5);
    // Device 3 matches both the device-port and the device key and is reported as "devicePort".
    // Device 4 (idProduct 9) misses the device key and takes its port rule. Device 5 stays
    // "device" even though its port key is "0".
    f.app.set("/AutoShare/SN1.22136.4660.3", "1");
    f.app.set("/AutoShare/SN1.22136.4660", "1");
    f.app.set("/AutoShare/SN1.4", "1");
    f.app.set("/AutoShare/SN1.5", "0");
    ConnectionEvent& other = f.addServer(2, "");
    other.serverSerial = "S/2";
    // A negative connected time writes an empty connectedTime attribute.
    other.connectedTime = -1;
    f.addDevice(2, 3).state = 2;
    // The slash in the serial "S/2" appears in its rule key as %2F.
    f.app.set("/AutoShare/S%2F2", "1");
    // Formatted the same way as the report, so the expectation holds in any time zone.
    const std::string connected = LocalDateTime::format(1700000000);
    const std::string zeros = "AAAAAAAAAAAAAAAAAAAAAA==";  // 16 zero bytes in Base64
    const std::string plainDevice =
        "vendor=\"Maker &amp; Co\" product=\"Stick\" idVendor=\"4660\" idProduct=\"22136\" address=\"5\" "
        "connectionId=\"1\" state=\"1\" serverSerial=\"\" serverName=\"\" serverInterfaceName=\"\" deviceSerial=\"\" "
        "connectionUUID=\"" + zeros + "\" boundConnectionUUID=\"" + zeros + "\" boundConnectionIp=\"AAAAAA==\" "
        "boundConnectionIp6=\"" + zeros + "\" boundClientHostname=\"\" nickname=\"\" clientId=\"\" "
        "numConfigurations=\"0\" numInterfacesInFirstConfiguration=\"0\" firstInterfaceClass=\"0\" "
        "firstInterfaceSubClass=\"0\" firstInterfaceProtocol=\"0\" hideClientInfo=\"false\"";
    // Copies plainDevice with the first occurrence of `from` replaced. `from` must occur, or
    // replace gets npos and throws.
    auto with = [&](const std::string& from, const std::string& to) {
        std::string text = plainDevice;
        return text.replace(text.find(from), from.size(), to);
    };
    // Each device writes its own serverSerial, serverName and serverInterfaceName, which are empty
    // here rather than taken from its server.
    const std::string expected =
        "<state>\n"
        "    <server>\n"
        "        <connection connectionId=\"1\" secure=\"true\" serverMajor=\"6\" serverMinor=\"0\" serverRevision=\"3\" "
        "remoteAdmin=\"false\" serverName=\"Hub\" interfaceName=\"en0\" hostname=\"myhub\" serverSerial=\"SN1\" "
        "state=\"3\" connectedTime=\"" + connected + "\" host=\"127.0.0.1\" port=\"7575\" error=\"false\" "
        "uuid=\"+wAAAAAAAAAAAAAAAAAAAA==\" transportId=\"" + zeros + "\" nexlumeEnabled=\"false\" "
        "nexlumeAvailable=\"false\" nexlumeId=\"" + zeros + "\" nexlumePin=\"AQIDBA==\" "
        "nexlumeAuthorized=\"4294967295\" ip=\"\"/>\n"
        "        <device " + plainDevice + " autoUse=\"device\"/>\n"
        "        <device " + with("product=\"Stick\" idVendor=\"4660\" idProduct=\"22136\" address=\"5\"",
                              "product=\"\" idVendor=\"4660\" idProduct=\"9\" address=\"4\"") + " autoUse=\"port\"/>\n"
        "        <device vendor=\"Maker &amp; Co\" product=\"&lt;&quot;Cl\xC3\xA9&quot;&gt;&apos;s \xE6\xB5\x8B\t\nx\" "
        "idVendor=\"4660\" idProduct=\"22136\" address=\"3\" connectionId=\"1\" state=\"1\" serverSerial=\"\" "
        "serverName=\"\" serverInterfaceName=\"\" deviceSerial=\"A&amp;B\" connectionUUID=\"AAAAAAAAAAAAAAAAAAAABw==\" "
        "boundConnectionUUID=\"" + zeros + "\" boundConnectionIp=\"fwAAAg==\" boundConnectionIp6=\"" + zeros + "\" "
        "boundClientHostname=\"\" nickname=\"Mine\" clientId=\"bob\" numConfigurations=\"1\" "
        "numInterfacesInFirstConfiguration=\"0\" firstInterfaceClass=\"255\" firstInterfaceSubClass=\"0\" "
        "firstInterfaceProtocol=\"0\" hideClientInfo=\"true\" comPortName=\"tty&amp;1\" autoUse=\"devicePort\"/>\n"
        "    </server>\n"
        "    <server>\n"
        "        <connection connectionId=\"2\" secure=\"false\" serverMajor=\"0\" serverMinor=\"0\" serverRevision=\"0\" "
        "remoteAdmin=\"false\" serverName=\"Hub\" interfaceName=\"\" hostname=\"\" serverSerial=\"S/2\" state=\"3\" "
        "connectedTime=\"\" host=\"127.0.0.1\" port=\"7575\" error=\"false\" uuid=\"" + zeros + "\" "
        "transportId=\"" + zeros + "\" nexlumeEnabled=\"false\" nexlumeAvailable=\"false\" nexlumeId=\"" + zeros +
        "\" nexlumePin=\"AAAAAA==\" nexlumeAuthorized=\"0\" ip=\"\"/>\n"
        "        <device " + with("address=\"5\" connectionId=\"1\" state=\"1\"",
                              "address=\"3\" connectionId=\"2\" state=\"2\"") + " autoUse=\"server\"/>\n"
        "    </server>\n"
        "</state>\n";
    EXPECT_EQ(f.reports.stateAsUtf8XML(), expected);
    EXPECT_EQ(f.reports.stateAsXML().utf8_string(), expected);
    // With "All" on, every device on both servers reports "all" instead of its own level.
    f.app.set("/AutoShare/All", "1");
    const std::string all = f.reports.stateAsUtf8XML();
    size_t allCount = 0;
    for (size_t at = all.find("autoUse=\"all\""); at != std::string::npos; at = all.find("autoUse=\"all\"", at + 1))
        ++allCount;
    EXPECT_EQ(allCount, 4u) << all;
}

TEST(StateReports, ServerAndDeviceInfo) {
    Fixture f;
    ConnectionEvent& server = f.addServer(1, "myhub");
    server.error = true;
    server.serverMajor = 6;
    server.serverMinor = 1;
    server.serverRevision = 2;
    server.interfaceName = "en0";
    DeviceEvent& device = f.addDevice(1, 3);
    device.clientId = "bob";
    device.hideClientInfo = true;
    device.boundConnectionUUID[0] = 2;
    device.deviceSerial = "ABC";
    // "HUB" finds the server named "Hub", so the name lookup ignores case.
    wxString info = f.reports.serverInfo("HUB");
    // State 3 reads "Logged in", and the error flag adds "(error)". The parenthesized part after
    // the host is empty here.
    EXPECT_TRUE(info.StartsWith("NAME: Hub\nVERSION: 6.1.2\nSTATE: Logged in (error)\nADDRESS: 127.0.0.1 ()\n"
                                "PORT: 7575\nCONNECTED FOR: ")) << info;
    EXPECT_TRUE(info.EndsWith(" sec\nCONNECTION ID: 1\nINTERFACE: en0\nSERIAL NUMBER: SN1\nNEXLUME: not available\n"))
        << info;
    server.nexlumeAvailable = server.nexlumeEnabled = true;
    server.nexlumeId[15] = 1;
    server.nexlumePin = {0, 0, 0, 58};
    // Once nexlume is available and enabled, the line shows a form derived from nexlumeId and
    // nexlumePin instead of "not available".
    EXPECT_TRUE(f.reports.serverInfo("Hub").EndsWith("NEXLUME: 1111111111111112-11121")) << f.reports.serverInfo("Hub");
    server.connectedTime = 0;
    server.state = 4;
    // State 4 reads "Connecting". With connectedTime 0, both the connected time and the serial
    // number are left empty.
    EXPECT_NE(f.reports.serverInfo("Hub").Find("STATE: Connecting (error)\n"), wxNOT_FOUND);
    EXPECT_NE(f.reports.serverInfo("Hub").Find("CONNECTED FOR: \n"), wxNOT_FOUND);
    EXPECT_NE(f.reports.serverInfo("Hub").Find("SERIAL NUMBER: \n"), wxNOT_FOUND);

    // The address uses the hostname form and the ids are in hex. A hidden client gives "SOMEONE"
    // with no trailing newline.
    EXPECT_EQ(f.reports.deviceInfo(3, 1).utf8_string(),
              "ADDRESS: myhub.3\nVENDOR: Maker & Co\nVENDOR ID: 0x1234\nPRODUCT: Stick\nPRODUCT ID: 0x5678\n"
              "SERIAL: ABC\nIN USE BY: SOMEONE");
    device.hideClientInfo = false;
    device.boundConnectionUUID[0] = 9;
    device.boundConnectionIp = {127, 0, 0, 2};
    device.boundClientHostname = "box";
    // A shown client names its IPv4 address and hostname, and this form ends with a newline.
    EXPECT_TRUE(f.reports.deviceInfo(3, 1).EndsWith("IN USE BY: bob AT 127.0.0.2 (box)\n"));
    // There is no device at address 4 on connection 1, so the text is empty.
    EXPECT_EQ(f.reports.deviceInfo(4, 1), "");
}
