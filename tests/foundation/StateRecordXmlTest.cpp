// The XML form of the server and device state records: exact text, round trips, defaults and the
// strict partial Base64 rule. Times are checked under fixed POSIX time zones (no zone database needed).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "foundation/Base64Field.h"
#include "foundation/ConnectionEvent.h"
#include "foundation/DeviceEvent.h"
#include "foundation/LocalDateTime.h"

namespace {
// Sets TZ for one test and restores the previous value.
class ScopedTimeZone {
public:
    // Records whether TZ was set and its text, then sets the new zone. tzset makes the C library
    // re-read TZ so that local-time conversions use the new zone at once.
    explicit ScopedTimeZone(const char* zone) {
        const char* old = std::getenv("TZ");
        hadOld_ = old != nullptr;
        // The old text is copied because the pointer returned by getenv may be invalidated by the
        // setenv below.
        if (hadOld_) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    // Restores the earlier state exactly: a TZ that was unset before is unset again rather than
    // left set to something.
    ~ScopedTimeZone() {
        if (hadOld_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool hadOld_ = false;
    std::string old_;
};

// A POSIX rule string for one hour east of UTC, with summer time from the last Sunday of March to
// the last Sunday of October at 03:00.
const char* const kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

// Each byte field gets its own byte pattern, so a field written under the wrong attribute shows up
// in the comparisons.
const uint8_t kUuid[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
const uint8_t kTransport[16] = {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115};
const uint8_t kNexId[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
const uint8_t kPin[4] = {1, 2, 3, 4};

// The text fields contain &, < and >, so the exact-text test also checks escaping; the connection
// time is a fixed instant.
ConnectionEvent sampleConnection() {
    return ConnectionEvent(7, true, 5, 4, 3, true, "Hub & Co", "eth0", "hub.local", "SER<1>", 3,
                           1709647629 /* 2024-03-05T14:07:09 UTC */, "127.0.0.1", 7575, false, kUuid, kTransport,
                           true, false, kNexId, kPin, -1);
}

// Attaches the element and prints the whole document, so the result is the element's text plus a
// trailing newline. Use one document per call, or earlier elements are printed too.
std::string print(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* element) {
    document.InsertEndChild(element);
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    return printer.CStr();
}

// A parse error fails the test but still returns, passing back whatever the document's first
// element is.
tinyxml2::XMLElement* parse(tinyxml2::XMLDocument& document, const char* xml) {
    EXPECT_EQ(document.Parse(xml), tinyxml2::XML_SUCCESS) << xml;
    return document.FirstChildElement();
}

// Compares field by field so that a failure names the exact field that differs.
void expectSame(const ConnectionEvent& a, const ConnectionEvent& b) {
    EXPECT_EQ(a.serverName, b.serverName);
    EXPECT_EQ(a.interfaceName, b.interfaceName);
    EXPECT_EQ(a.hostname, b.hostname);
    EXPECT_EQ(a.host, b.host);
    EXPECT_EQ(a.serverSerial, b.serverSerial);
    EXPECT_EQ(a.serverMajor, b.serverMajor);
    EXPECT_EQ(a.serverMinor, b.serverMinor);
    EXPECT_EQ(a.serverRevision, b.serverRevision);
    EXPECT_EQ(a.remoteAdmin, b.remoteAdmin);
    EXPECT_EQ(a.port, b.port);
    EXPECT_EQ(a.error, b.error);
    EXPECT_EQ(a.secure, b.secure);
    EXPECT_EQ(a.connectionId, b.connectionId);
    EXPECT_EQ(a.state, b.state);
    EXPECT_EQ(a.connectedTime, b.connectedTime);
    EXPECT_EQ(a.uuid, b.uuid);
    EXPECT_EQ(a.transportId, b.transportId);
    EXPECT_EQ(a.nexlumeAvailable, b.nexlumeAvailable);
    EXPECT_EQ(a.nexlumeEnabled, b.nexlumeEnabled);
    EXPECT_EQ(a.nexlumeId, b.nexlumeId);
    EXPECT_EQ(a.nexlumePin, b.nexlumePin);
    EXPECT_EQ(a.nexlumeAuthorized, b.nexlumeAuthorized);
}
}  // namespace

// Pins the attribute order and the escaping of &, < and >. Byte fields are padded standard Base64,
// and connectedTime is local time with no zone, which equals UTC under UTC0.
TEST(ConnectionEventXml, WritesEveryAttributeInOrder) {
    ScopedTimeZone zone("UTC0");
    tinyxml2::XMLDocument document;
    // A negative authorisation is written as its unsigned 32-bit value, 4294967295 for -1.
    EXPECT_EQ(print(document, sampleConnection().toXML(document)),
              "<connection connectionId=\"7\" secure=\"true\" serverMajor=\"5\" serverMinor=\"4\" serverRevision=\"3\" "
              "remoteAdmin=\"true\" serverName=\"Hub &amp; Co\" interfaceName=\"eth0\" hostname=\"hub.local\" "
              "serverSerial=\"SER&lt;1&gt;\" state=\"3\" connectedTime=\"2024-03-05T14:07:09\" host=\"127.0.0.1\" "
              "port=\"7575\" error=\"false\" uuid=\"AAECAwQFBgcICQoLDA0ODw==\" transportId=\"ZGVmZ2hpamtsbW5vcHFycw==\" "
              "nexlumeEnabled=\"false\" nexlumeAvailable=\"true\" nexlumeId=\"/////////////////////w==\" "
              "nexlumePin=\"AQIDBA==\" nexlumeAuthorized=\"4294967295\"/>\n");
}

TEST(ConnectionEventXml, WritesTheLocalTimeOfConnectedTime) {
    struct Case {
        const char* zone;
        int64_t seconds;
        const char* expected;
    };
    // The instant 1709647629 is 14:07:09 UTC. It is 15:07:09 in central Europe in winter (UTC+1)
    // and 09:07:09 five hours west. The July instant falls in summer time, UTC+2. -1 means no
    // time: it is written as an empty attribute and read back as -1.
    const Case cases[] = {
        {"UTC0", 0, "1970-01-01T00:00:00"},
        {kCentralEurope, 0, "1970-01-01T01:00:00"},
        {kCentralEurope, 1709647629, "2024-03-05T15:07:09"},
        {kCentralEurope, 1720188429, "2024-07-05T16:07:09"},  // summer time
        {"EST5EDT,M3.2.0,M11.1.0", 1709647629, "2024-03-05T09:07:09"},
        {"UTC0", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.seconds));
        ScopedTimeZone zone(c.zone);
        ConnectionEvent record;
        record.connectedTime = c.seconds;
        tinyxml2::XMLDocument document;
        tinyxml2::XMLElement* element = record.toXML(document);
        EXPECT_STREQ(element->Attribute("connectedTime"), c.expected);
        // Reading back in the same zone must give the same seconds, so the local text is converted
        // back through that zone.
        EXPECT_EQ(ConnectionEvent::fromXML(element).connectedTime, c.seconds);
        document.DeleteNode(element);
    }
}

TEST(ConnectionEventXml, RoundTripsEveryField) {
    for (const char* zoneName : {"UTC0", kCentralEurope}) {
        SCOPED_TRACE(zoneName);
        ScopedTimeZone zone(zoneName);
        ConnectionEvent in = sampleConnection();
        // The name mixes multi-byte UTF-8 with the quote, apostrophe, <, > and & characters, all
        // of which must survive printing and parsing.
        in.serverName = wxString::FromUTF8("Gr\xC3\xBC\xC3\x9F" "e \xE6\x9D\xB1\xE4\xBA\xAC \"'<>&");
        tinyxml2::XMLDocument document;
        // print's return value is discarded here; it only attaches the element, and the document
        // is then printed again below to get its text.
        print(document, in.toXML(document));  // through text and back
        tinyxml2::XMLPrinter printer;
        document.Print(&printer);
        tinyxml2::XMLDocument reread;
        expectSame(ConnectionEvent::fromXML(parse(reread, printer.CStr())), in);
        // Second pass without text: authorisation 127, the largest int8_t, and time 0, the epoch,
        // must survive a direct element round trip.
        in.nexlumeAuthorized = 127;
        in.connectedTime = 0;
        tinyxml2::XMLDocument again;
        expectSame(ConnectionEvent::fromXML(in.toXML(again)), in);
    }
}

TEST(ConnectionEventXml, EmptyElementReadsAsDefaults) {
    tinyxml2::XMLDocument document;
    const ConnectionEvent empty = ConnectionEvent::fromXML(parse(document, "<connection/>"));
    ConnectionEvent expected;
    // An absent connectedTime reads as -1, not 0, while every other field keeps its default. A
    // null element gives the same record.
    expected.connectedTime = -1;
    expectSame(empty, expected);
    expectSame(ConnectionEvent::fromXML(nullptr), expected);
}

TEST(ConnectionEventXml, ReadsValuesLeniently) {
    ScopedTimeZone zone("UTC0");
    struct Case {
        const char* name;
        const char* xml;
        bool secure;
        uint16_t connectionId;
        int8_t authorized;
        int64_t connectedTime;
    };
    // Only lowercase true sets a flag. Numbers are cut to the field width: 70000 - 65536 = 4464,
    // and 4294967295 becomes int8 -1. A time must be exactly YYYY-MM-DDTHH:MM:SS, with a trailing
    // Z accepted. Impossible dates give -1 rather than rolling over. 29 February 2024 at midnight
    // is 5 days before 5 March at midnight: 1709596800 - 432000 = 1709164800.
    const Case cases[] = {
        {"flag in capitals", "<c secure=\"True\"/>", false, 0, 0, -1},
        {"flag exact", "<c secure=\"true\"/>", true, 0, 0, -1},
        {"connection id cut to 16 bits", "<c connectionId=\"70000\"/>", false, 4464, 0, -1},
        {"authorisation as written", "<c nexlumeAuthorized=\"4294967295\"/>", false, 0, -1, -1},
        {"authorisation negative", "<c nexlumeAuthorized=\"-2\"/>", false, 0, -2, -1},
        {"time with zone suffix", "<c connectedTime=\"2024-03-05T14:07:09Z\"/>", false, 0, 0, 1709647629},
        {"time with space separator", "<c connectedTime=\"2024-03-05 14:07:09\"/>", false, 0, 0, -1},
        {"time without seconds", "<c connectedTime=\"2024-03-05T14:07\"/>", false, 0, 0, -1},
        {"month 13", "<c connectedTime=\"2024-13-05T14:07:09\"/>", false, 0, 0, -1},
        {"30 February", "<c connectedTime=\"2024-02-30T14:07:09\"/>", false, 0, 0, -1},
        {"29 February of a leap year", "<c connectedTime=\"2024-02-29T00:00:00\"/>", false, 0, 0, 1709164800},
        {"hour 24", "<c connectedTime=\"2024-03-05T24:00:00\"/>", false, 0, 0, -1},
        {"seconds as text", "<c connectedTime=\"1709647629\"/>", false, 0, 0, -1},
        {"empty time", "<c connectedTime=\"\"/>", false, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tinyxml2::XMLDocument document;
        const ConnectionEvent record = ConnectionEvent::fromXML(parse(document, c.xml));
        EXPECT_EQ(record.secure, c.secure);
        EXPECT_EQ(record.connectionId, c.connectionId);
        EXPECT_EQ(record.nexlumeAuthorized, c.authorized);
        EXPECT_EQ(record.connectedTime, c.connectedTime);
    }
}

// Byte fields: strict Base64, never past the field, keeping what decoded before the first fault.
TEST(ConnectionEventXml, ReadsByteFieldsStrictlyAndPartially) {
    // Each four-character group decodes to 3 bytes and is written only if the whole group fits. 24
    // characters would give 18 bytes, but 16 bytes hold five whole groups, so 15 are kept. One
    // group with one padding character gives 2 bytes. A bad character, a short group or anything
    // after padding stops decoding after the groups already written.
    struct Case {
        const char* name;
        const char* uuid;
        size_t filled;  // leading bytes equal to 0, 1, 2, ...; the rest zero
    };
    const Case cases[] = {
        {"exact 16 bytes", "AAECAwQFBgcICQoLDA0ODw==", 16},
        {"18 bytes keep the five groups that fit", "AAECAwQFBgcICQoLDA0ODxAR", 15},
        {"one padded group", "AAE=", 2},
        {"two padding characters", "AAECAw==", 4},
        {"stops at white space", "AAEC AwQF", 3},
        {"stops at a character outside the alphabet", "AAEC*wQF", 3},
        {"stops at a line break", "AAEC\nAwQF", 3},
        {"stops at a short final group", "AAECAwQ", 3},
        {"stops after padding", "AAE=AwQF", 2},
        {"misplaced padding", "A=ECAwQF", 0},
        {"URL-safe alphabet is refused", "AAEC-_QF", 3},
        {"empty", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tinyxml2::XMLDocument document;
        tinyxml2::XMLElement* element = document.NewElement("connection");
        document.InsertEndChild(element);
        element->SetAttribute("uuid", c.uuid);
        const ConnectionEvent record = ConnectionEvent::fromXML(element);
        // Bytes past the decoded prefix must stay zero, so a group that fails writes nothing at
        // all.
        for (size_t i = 0; i < 16; ++i) EXPECT_EQ(record.uuid[i], i < c.filled ? uint8_t(i) : 0) << i;
    }
    tinyxml2::XMLDocument document;
    // The pin holds 4 bytes, so the second 3-byte group would overrun it and is dropped whole
    // rather than cut.
    const ConnectionEvent pin = ConnectionEvent::fromXML(parse(document, "<c nexlumePin=\"AQIDBAUG\"/>"));
    EXPECT_EQ(pin.nexlumePin, (std::array<uint8_t, 4>{1, 2, 3, 0}));  // six bytes offered, one group fits
}

// Fields are set to edge values such as type maxima, escaped characters and multi-byte UTF-8, so
// both writing and reading are stretched.
TEST(DeviceEventXml, WritesEveryAttributeInOrderAndRoundTrips) {
    DeviceEvent in;
    in.vendor = "ACME <Inc>";
    in.product = wxString::FromUTF8("Sch\xC3\xBC" "ssel");
    // 0x1234 is written in decimal, as 4660.
    in.idVendor = 0x1234;
    in.idProduct = 0xFFFF;
    in.address = 4294967295u;
    in.connectionId = 65535;
    in.state = 3;
    in.serverSerial = "SER1";
    in.serverName = "Hub";
    in.serverInterfaceName = "en0";
    in.deviceSerial = "D&1";
    std::copy(kUuid, kUuid + 16, in.connectionUUID.begin());
    std::copy(kTransport, kTransport + 16, in.boundConnectionUUID.begin());
    // The 4-byte IPv4 array is written in Base64, like the 16-byte fields, and not as dotted text.
    in.boundConnectionIp = {192, 168, 1, 20};
    std::copy(kNexId, kNexId + 16, in.boundConnectionIp6.begin());
    in.boundClientHostname = "client";
    in.nickname = "my 'key'";
    in.clientId = "CID";
    in.numConfigurations = 1;
    in.numInterfacesInFirstConfiguration = 2;
    in.firstInterfaceClass = 255;
    in.firstInterfaceSubClass = 4;
    in.firstInterfaceProtocol = 5;
    in.hideClientInfo = true;

    tinyxml2::XMLDocument document;
    const std::string text = print(document, in.toXML(document));
    EXPECT_EQ(text,
              "<device vendor=\"ACME &lt;Inc&gt;\" product=\"Sch\xC3\xBCssel\" idVendor=\"4660\" idProduct=\"65535\" "
              "address=\"4294967295\" connectionId=\"65535\" state=\"3\" serverSerial=\"SER1\" serverName=\"Hub\" "
              "serverInterfaceName=\"en0\" deviceSerial=\"D&amp;1\" connectionUUID=\"AAECAwQFBgcICQoLDA0ODw==\" "
              "boundConnectionUUID=\"ZGVmZ2hpamtsbW5vcHFycw==\" boundConnectionIp=\"wKgBFA==\" "
              "boundConnectionIp6=\"/////////////////////w==\" boundClientHostname=\"client\" "
              "nickname=\"my &apos;key&apos;\" clientId=\"CID\" numConfigurations=\"1\" "
              "numInterfacesInFirstConfiguration=\"2\" firstInterfaceClass=\"255\" firstInterfaceSubClass=\"4\" "
              "firstInterfaceProtocol=\"5\" hideClientInfo=\"true\"/>\n");

    // The printed text is parsed again, rather than reusing the element, so escaping and UTF-8 are
    // checked in both directions.
    tinyxml2::XMLDocument reread;
    const DeviceEvent out = DeviceEvent::fromXML(parse(reread, text.c_str()));
    EXPECT_EQ(out.vendor, in.vendor);
    EXPECT_EQ(out.product, in.product);
    EXPECT_EQ(out.idVendor, in.idVendor);
    EXPECT_EQ(out.idProduct, in.idProduct);
    EXPECT_EQ(out.address, in.address);
    EXPECT_EQ(out.connectionId, in.connectionId);
    EXPECT_EQ(out.state, in.state);
    EXPECT_EQ(out.serverSerial, in.serverSerial);
    EXPECT_EQ(out.serverName, in.serverName);
    EXPECT_EQ(out.serverInterfaceName, in.serverInterfaceName);
    EXPECT_EQ(out.deviceSerial, in.deviceSerial);
    EXPECT_EQ(out.connectionUUID, in.connectionUUID);
    EXPECT_EQ(out.boundConnectionUUID, in.boundConnectionUUID);
    EXPECT_EQ(out.boundConnectionIp, in.boundConnectionIp);
    EXPECT_EQ(out.boundConnectionIp6, in.boundConnectionIp6);
    EXPECT_EQ(out.boundClientHostname, in.boundClientHostname);
    EXPECT_EQ(out.nickname, in.nickname);
    EXPECT_EQ(out.clientId, in.clientId);
    EXPECT_EQ(out.numConfigurations, in.numConfigurations);
    EXPECT_EQ(out.numInterfacesInFirstConfiguration, in.numInterfacesInFirstConfiguration);
    EXPECT_EQ(out.firstInterfaceClass, in.firstInterfaceClass);
    EXPECT_EQ(out.firstInterfaceSubClass, in.firstInterfaceSubClass);
    EXPECT_EQ(out.firstInterfaceProtocol, in.firstInterfaceProtocol);
    EXPECT_EQ(out.hideClientInfo, in.hideClientInfo);
}

TEST(DeviceEventXml, ReadsValuesLeniently) {
    struct Case {
        const char* name;
        const char* xml;
        uint32_t address;
        uint16_t connectionId;
        uint8_t state;
        bool hide;
        const char* nickname;
    };
    // Numbers wrap to the field width: 258 becomes 2 for an 8-bit state, and -1 becomes 4294967295
    // for the address. Only lowercase true sets a flag. Entities, including a numeric one, are
    // decoded. Text that is not valid UTF-8, including an overlong form, reads as empty.
    const Case cases[] = {
        {"no attributes", "<device/>", 0, 0, 0, false, ""},
        {"unsigned address, cut connection id", "<d address=\"4294967295\" connectionId=\"70000\"/>", 4294967295u,
         4464, 0, false, ""},
        {"-1 as an address", "<d address=\"-1\"/>", 4294967295u, 0, 0, false, ""},
        {"state cut to 8 bits", "<d state=\"258\"/>", 0, 0, 2, false, ""},
        {"flag in capitals", "<d hideClientInfo=\"TRUE\"/>", 0, 0, 0, false, ""},
        {"entities in text", "<d nickname=\"a&lt;b&gt;&amp;&quot;&apos;&#233;\"/>", 0, 0, 0, false,
         "a<b>&\"'\xC3\xA9"},
        {"text that is not UTF-8 reads empty", "<d nickname=\"\xC3\x28\"/>", 0, 0, 0, false, ""},
        {"overlong UTF-8 reads empty", "<d nickname=\"\xC0\xAF\"/>", 0, 0, 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tinyxml2::XMLDocument document;
        const DeviceEvent record = DeviceEvent::fromXML(parse(document, c.xml));
        EXPECT_EQ(record.address, c.address);
        EXPECT_EQ(record.connectionId, c.connectionId);
        EXPECT_EQ(record.state, c.state);
        EXPECT_EQ(record.hideClientInfo, c.hide);
        EXPECT_EQ(record.nickname, wxString::FromUTF8(c.nickname));
        // No row sets boundConnectionIp, so it must stay all zero.
        EXPECT_EQ(record.boundConnectionIp, (std::array<uint8_t, 4>{}));
    }
}

TEST(Base64Field, EncodesWholeFields) {
    const uint8_t bytes[] = {'f', 'o', 'o', 'b', 'a', 'r'};
    const char* expected[] = {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy"};
    // Lengths 0 through 6 cover every padding case: none, one = and two =. decodeInto returns the
    // number of bytes it wrote.
    for (size_t n = 0; n <= 6; ++n) {
        EXPECT_EQ(Base64Field::encode(bytes, n), expected[n]);
        uint8_t back[6] = {};
        // back holds all 6 bytes, so no group is dropped for lack of room in these cases.
        EXPECT_EQ(Base64Field::decodeInto(expected[n], back, sizeof(back)), n);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back), n), std::string("foobar", n));
    }
    uint8_t none[1] = {9};
    // A null input decodes nothing and leaves the buffer untouched.
    EXPECT_EQ(Base64Field::decodeInto(nullptr, none, 1), 0u);
    EXPECT_EQ(none[0], 9);
}
