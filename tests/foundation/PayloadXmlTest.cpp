// The one-line XML form of the payload records: exact text, round trips and the lenient reading rules.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/ConnectionLatencyStatisticPayload.h"
#include "foundation/HostPortPayload.h"
#include "foundation/IgnoreDevicePayload.h"
#include "foundation/QualifiedAddressPayload.h"
#include "foundation/RenameServerPayload.h"
#include "foundation/ReversePayload.h"
#include "foundation/SetDeviceNicknamePayload.h"
#include "foundation/StringPayload.h"
#include "foundation/ToggleAutoUsePayload.h"
#include "foundation/ToggleNexlumePayload.h"

namespace {
// Text goes in and out of wxString through UTF-8, so the byte strings in the cases mean the same
// on every platform.
wxString utf8(const char* text) { return wxString::FromUTF8(text); }
std::string Utf8Of(const wxString& text) { return std::string(text.utf8_str()); }

}  // namespace

// One expected line: write builds a record and returns its toXML text, and expected is the exact
// UTF-8 output including the closing newline.
struct WriteCase {
    const char* name;
    std::function<wxString()> write;
    const char* expected;
};

TEST(PayloadXml, WritesExactLines) {
    // Numbers are expected in decimal (0x1234 as 4660, 0x5678 as 22136); the five XML special
    // characters become entities; the latency record has no eventId even though 93 is passed; a
    // port of -1 appears as its unsigned 32-bit value 4294967295.
    const WriteCase cases[] = {
        {"qualified address, the documented example", [] { return QualifiedAddressPayload(3, 2).toXML(58); },
         "<QualifiedAddressPayload eventId=\"58\" address=\"3\" connectionId=\"2\"/>\n"},
        {"address beyond 31 bits stays unsigned",
         [] { return QualifiedAddressPayload(4294967295u, 65535).toXML(-1); },
         "<QualifiedAddressPayload eventId=\"-1\" address=\"4294967295\" connectionId=\"65535\"/>\n"},
        {"address, connection id and text",
         [] { return AddressConnIdStringPayload(7, 1, "pass&word").toXML(81); },
         "<AddressConnIdStringPayload eventId=\"81\" address=\"7\" connectionId=\"1\" string=\"pass&amp;word\"/>\n"},
        {"string", [] { return StringPayload("abcdef-1234").toXML(23); },
         "<StringPayload eventId=\"23\" string=\"abcdef-1234\"/>\n"},
        {"host and port", [] { return HostPortPayload("server.local", 7575).toXML(21); },
         "<HostPortPayload eventId=\"21\" host=\"server.local\" port=\"7575\"/>\n"},
        {"nickname with ampersand and less-than",
         [] { return SetDeviceNicknamePayload(5, 1, 0x1234, 0x5678, "SN1", "A&B<C").toXML(25); },
         "<SetDeviceNicknamePayload eventId=\"25\" address=\"5\" connectionId=\"1\" idVendor=\"4660\" "
         "idProduct=\"22136\" deviceSerial=\"SN1\" nickname=\"A&amp;B&lt;C\"/>\n"},
        {"ignore device, quotes and greater-than escaped",
         [] { return IgnoreDevicePayload(0x1234, 0x5678, 3, "S\"N'>", true).toXML(73); },
         "<IgnoreDevicePayload eventId=\"73\" idVendor=\"4660\" idProduct=\"22136\" connectionId=\"3\" "
         "deviceSerial=\"S&quot;N&apos;&gt;\" qualifyBySerial=\"true\"/>\n"},
        {"toggle auto-use, product id before vendor id",
         [] { return ToggleAutoUsePayload("SER1", "Hub", "eth0", 2, 0x1234, 9, 4, 3).toXML(51); },
         "<ToggleAutoUsePayload eventId=\"51\" serverSerial=\"SER1\" serverName=\"Hub\" serverInterfaceName=\"eth0\" "
         "idProduct=\"2\" idVendor=\"4660\" address=\"9\" connectionId=\"4\" state=\"3\"/>\n"},
        {"rename server", [] { return RenameServerPayload("SER1", "New name").toXML(18); },
         "<RenameServerPayload eventId=\"18\" serverSerial=\"SER1\" serverName=\"New name\"/>\n"},
        {"reverse port written unsigned", [] { return ReversePayload("SER1", "10.0.0.1", -1).toXML(75); },
         "<ReversePayload eventId=\"75\" serverSerial=\"SER1\" clientHost=\"10.0.0.1\" clientPort=\"4294967295\"/>\n"},
        {"toggle rendezvous, serial before flag", [] { return ToggleNexlumePayload("SER1", true).toXML(95); },
         "<ToggleNexlumePayload eventId=\"95\" serverSerial=\"SER1\" on=\"true\"/>\n"},
        {"latency without event id", [] { return ConnectionLatencyStatisticPayload(4, 12.5f, "Hub").toXML(93); },
         "<ConnectionLatencyStatisticPayload connectionId=\"4\" latency=\"12.500000\" connectionName=\"Hub\"/>\n"},
        {"empty texts", [] { return RenameServerPayload().toXML(18); },
         "<RenameServerPayload eventId=\"18\" serverSerial=\"\" serverName=\"\"/>\n"},
        {"non-ASCII text as UTF-8", [] { return StringPayload(utf8("Gr\xC3\xBC\xC3\x9F" "e \xE6\x9D\xB1")).toXML(63); },
         "<StringPayload eventId=\"63\" string=\"Gr\xC3\xBC\xC3\x9F" "e \xE6\x9D\xB1\"/>\n"},
        {"text that is no Unicode is written empty",
         [] { return StringPayload(wxString(L"ab") + wxUniChar(0xD800)).toXML(63); },
         "<StringPayload eventId=\"63\" string=\"\"/>\n"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as UTF-8 bytes, so the non-ASCII case checks the exact encoding rather than
        // equal wxString contents.
        EXPECT_EQ(Utf8Of(c.write()), std::string(c.expected));
    }
}

// Every XML-capable record reads back what it wrote, texts with entities and non-ASCII letters included.
TEST(PayloadXml, RoundTripsEveryClass) {
    // Holds every character XML must escape plus multi-byte UTF-8 text, so each text field is
    // checked for both entities and encoding on the way back.
    const wxString odd = utf8("A&B<C>\"D'E Gr\xC3\xBC\xC3\x9F" "e \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80");
    {
        // The largest 32-bit address and 16-bit connection id, so a signed read or a narrower
        // field would not round trip.
        QualifiedAddressPayload in(4294967295u, 65535), out;
        ASSERT_TRUE(out.loadFromXML(in.toXML(58)));
        EXPECT_EQ(out.address, in.address);
        EXPECT_EQ(out.connectionId, in.connectionId);
    }
    {
        AddressConnIdStringPayload in(12, 3, odd), out;
        ASSERT_TRUE(out.loadFromXML(in.toXML(84)));
        EXPECT_EQ(out.address, 12u);
        EXPECT_EQ(out.connectionId, 3);
        EXPECT_EQ(out.string, odd);
    }
    {
        StringPayload in(odd), out;
        ASSERT_TRUE(out.loadFromXML(in.toXML(24)));
        EXPECT_EQ(out.string, odd);
    }
    {
        // A negative port must come back negative.
        HostPortPayload in("::1", -5), out;
        ASSERT_TRUE(out.loadFromXML(in.toXML(22)));
        EXPECT_EQ(out.host, "::1");
        EXPECT_EQ(out.port, -5);
    }
    {
        // 0xFFFF is the largest 16-bit vendor id.
        SetDeviceNicknamePayload in(5, 1, 0xFFFF, 0x5678, "SN 1", odd), out;
        ASSERT_TRUE(out.loadFromXML(in.toXML(25)));
        EXPECT_EQ(out.address, 5u);
        EXPECT_EQ(out.connectionId, 1);
        EXPECT_EQ(out.idVendor, 0xFFFF);
        EXPECT_EQ(out.idProduct, 0x5678);
        EXPECT_EQ(out.deviceSerial, "SN 1");
        EXPECT_EQ(out.nickname, odd);
    }
    {
        IgnoreDevicePayload in(1, 2, 3, odd, true), out;
        ASSERT_TRUE(out.loadFromXML(in.toXML(74)));
        EXPECT_EQ(out.idVendor, 1);
        EXPECT_EQ(out.idProduct, 2);
        EXPECT_EQ(out.connectionId, 3);
        EXPECT_EQ(out.deviceSerial, odd);
        EXPECT_TRUE(out.qualifyBySerial);
    }
    {
        // state 255 is the largest value an 8-bit field holds.
        ToggleAutoUsePayload in("S", odd, "en0", 2, 0x1234, 77, 9, 255), out;
        ASSERT_TRUE(out.loadFromXML(in.toXML(52)));
        EXPECT_EQ(out.serverSerial, "S");
        EXPECT_EQ(out.serverName, odd);
        EXPECT_EQ(out.serverInterfaceName, "en0");
        EXPECT_EQ(out.idProduct, 2);
        EXPECT_EQ(out.idVendor, 0x1234);
        EXPECT_EQ(out.address, 77u);
        EXPECT_EQ(out.connectionId, 9);
        EXPECT_EQ(out.state, 255);
    }
    {
        RenameServerPayload in("S", odd), out;
        ASSERT_TRUE(out.loadFromXML(in.toXML(18)));
        EXPECT_EQ(out.serverSerial, "S");
        EXPECT_EQ(out.serverName, odd);
    }
    {
        ReversePayload in("S", "127.0.0.1", 7573), out;
        ASSERT_TRUE(out.loadFromXML(in.toXML(76)));
        EXPECT_EQ(out.serverSerial, "S");
        EXPECT_EQ(out.clientHost, "127.0.0.1");
        EXPECT_EQ(out.clientPort, 7573);
    }
    {
        ReversePayload in("S", "h", -1), out;  // written as 4294967295, read back signed and cut to 32 bits
        ASSERT_TRUE(out.loadFromXML(in.toXML(76)));
        EXPECT_EQ(out.clientPort, -1);
    }
    {
        ToggleNexlumePayload in("S", true), out;
        ASSERT_TRUE(out.loadFromXML(in.toXML(95)));
        EXPECT_EQ(out.serverSerial, "S");
        EXPECT_TRUE(out.on);
    }
    {
        ConnectionLatencyStatisticPayload in(4, 12.5f, odd), out;
        ASSERT_TRUE(out.loadFromXML(in.toXML(93)));
        EXPECT_EQ(out.connectionId, 4);
        // 12.5 is exact in binary, so its six-decimal text reads back to an equal float and the
        // equality check is fair.
        EXPECT_EQ(out.latency, 12.5f);
        EXPECT_EQ(out.connectionName, odd);
    }
}

// Reading numbers: leading decimal part, cut to the field's width; "address" is unsigned.
TEST(PayloadXml, ReadsQualifiedAddressLeniently) {
    struct Case {
        const char* name;
        const char* xml;
        uint32_t address;
        uint16_t connectionId;
    };
    // Each value is cut to its field's width after reading: 70000 leaves 70000 − 65536 = 4464,
    // 4294967297 leaves 1, and -1 becomes 4294967295 as an address and 65535 as a connection id. A
    // value beyond 64 bits is expected as 0, while the largest 64-bit value keeps its low 32 bits.
    // Only the first element counts, whatever its name, and character references are expanded
    // before the number is read.
    const Case cases[] = {
        {"only the event id", "<QualifiedAddressPayload eventId=\"58\"/>", 0, 0},
        {"no attributes at all", "<QualifiedAddressPayload/>", 0, 0},
        {"connection id cut to 16 bits", "<Q address=\"1\" connectionId=\"70000\"/>", 1, 4464},
        {"address cut to 32 bits", "<Q address=\"4294967297\" connectionId=\"1\"/>", 1, 1},
        {"-1 as an address", "<Q address=\"-1\" connectionId=\"1\"/>", 4294967295u, 1},
        {"address beyond 64 bits", "<Q address=\"18446744073709551616\" connectionId=\"1\"/>", 0, 1},
        {"largest 64-bit address", "<Q address=\"18446744073709551615\" connectionId=\"1\"/>", 4294967295u, 1},
        {"leading space, sign and trailing text", "<Q address=\" +12abc\" connectionId=\"\t7x\"/>", 12, 7},
        {"negative connection id", "<Q address=\"0\" connectionId=\"-1\"/>", 0, 65535},
        {"no digits", "<Q address=\"abc\" connectionId=\"-\"/>", 0, 0},
        {"hexadecimal is not read", "<Q address=\"0x10\" connectionId=\"0x10\"/>", 0, 0},
        {"huge signed value clamps before the cut", "<Q address=\"5\" connectionId=\"99999999999999999999999\"/>", 5,
         65535},
        {"any element name", "<SomethingElse address=\"5\" connectionId=\"1\"/>", 5, 1},
        {"any attribute order", "<Q connectionId=\"2\" eventId=\"1\" address=\"3\"/>", 3, 2},
        {"first element of a document with declaration and comment",
         "<?xml version=\"1.0\"?><!-- c --><Q address=\"8\" connectionId=\"9\"><x address=\"1\"/></Q>", 8, 9},
        {"unknown entity kept as text", "<Q address=\"&bogus;\" connectionId=\"&amp;1\"/>", 0, 0},
        {"second root element ignored", "<Q address=\"1\" connectionId=\"1\"/><R address=\"2\"/>", 1, 1},
        {"numeric character reference", "<Q address=\"&#52;&#x32;\" connectionId=\"1\"/>", 42, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from 111 and 222 so that an expected 0 proves the field was reset rather than
        // left alone.
        QualifiedAddressPayload record(111, 222);
        ASSERT_TRUE(record.loadFromXML(c.xml));
        EXPECT_EQ(record.address, c.address);
        EXPECT_EQ(record.connectionId, c.connectionId);
    }
}

// Text that is not XML, or holds no element, is refused and the record stays as it was.
TEST(PayloadXml, RefusesTextThatIsNotXml) {
    // Each fails to parse or holds no element: empty text, plain words, an unclosed tag, an
    // unquoted value, a repeated attribute, a mismatched end tag, and a document with only a
    // comment or only a declaration.
    const char* cases[] = {
        "",
        "not xml",
        "<QualifiedAddressPayload address=\"1\"",
        "<QualifiedAddressPayload address=1/>",
        "<QualifiedAddressPayload address=\"1\" address=\"2\"/>",
        "<a><b></a>",
        "<!-- only a comment -->",
        "<?xml version=\"1.0\"?>",
    };
    for (const char* xml : cases) {
        SCOPED_TRACE(xml);
        QualifiedAddressPayload record(111, 222);
        EXPECT_FALSE(record.loadFromXML(wxString::FromUTF8(xml)));
        // A refused read must leave both fields at their starting values.
        EXPECT_EQ(record.address, 111u);
        EXPECT_EQ(record.connectionId, 222);
    }
    StringPayload text("kept");
    // A lone surrogate makes the text impossible to convert, so the read is refused and the string
    // kept; writing such text instead gives an empty attribute.
    EXPECT_FALSE(text.loadFromXML(wxString(L"<S string=\"") + wxUniChar(0xDFFF) + "\"/>"));
    EXPECT_EQ(text.string, "kept");
}

// Flags are true only for "true"; missing attributes reset the fields.
TEST(PayloadXml, ReadsFlagsAndMissingAttributes) {
    struct Case {
        const char* value;
        bool expected;
    };
    // Only the exact lowercase word counts; unlike numbers, a flag gets no skipping of leading
    // space.
    const Case cases[] = {{"true", true}, {"TRUE", false}, {"True", false}, {"1", false}, {" true", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The flag starts opposite to the expected result, so every case must really set it.
        IgnoreDevicePayload record(1, 2, 3, "S", !c.expected);
        // Only qualifyBySerial is given, so every other field shows its missing-attribute value.
        ASSERT_TRUE(record.loadFromXML(wxString("<IgnoreDevicePayload qualifyBySerial=\"") + c.value + "\"/>"));
        EXPECT_EQ(record.qualifyBySerial, c.expected);
        EXPECT_EQ(record.idVendor, 0);  // every field is set, present or not
        EXPECT_EQ(record.deviceSerial, "");
    }
    ToggleNexlumePayload toggle("S", true);
    // With no on attribute the flag goes false even though the record started true.
    ASSERT_TRUE(toggle.loadFromXML("<ToggleNexlumePayload eventId=\"95\"/>"));
    EXPECT_FALSE(toggle.on);
    EXPECT_EQ(toggle.serverSerial, "");
}

TEST(PayloadXml, ReadsSignedAndSmallFields) {
    struct Case {
        const char* xml;
        int32_t port;
        uint8_t state;
    };
    // Traced: 300 cut to 8 bits is 300 − 256 = 44, -1 is 255, 4294967297 cut to 32 bits is 1; a
    // doubled or mixed sign leaves no digits and reads 0; spaces around the digits are ignored.
    const Case cases[] = {
        {"<X port=\"-7575xyz\" state=\"300\"/>", -7575, 44},
        {"<X port=\"4294967297\" state=\"-1\"/>", 1, 255},
        {"<X port=\"  +12\" state=\"  7 \"/>", 12, 7},
        {"<X port=\"--1\" state=\"+-1\"/>", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        // The same text feeds two records: HostPortPayload reads port and empties host,
        // ToggleAutoUsePayload reads state; each ignores the other's attribute.
        HostPortPayload host("h", 1);
        ASSERT_TRUE(host.loadFromXML(c.xml));
        EXPECT_EQ(host.port, c.port);
        EXPECT_EQ(host.host, "");
        ToggleAutoUsePayload toggle;
        ASSERT_TRUE(toggle.loadFromXML(c.xml));
        EXPECT_EQ(toggle.state, c.state);
    }
}

TEST(PayloadXml, ReadsLatency) {
    struct Case {
        const char* value;
        float expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Only decimal forms are read: inf, nan and hexadecimal floats give 0. A dangling exponent is
    // dropped, so 3e reads 3. Values past the float range, about 3.4e38 and hence 1e39, become
    // infinity with their sign, and 1e-999 underflows to 0.
    const Case cases[] = {
        {"12.500000", 12.5f}, {"1e3", 1000.0f}, {"-2.5x", -2.5f}, {" .5", 0.5f}, {"7.", 7.0f},
        {"3e", 3.0f},         {"abc", 0.0f},    {"", 0.0f},       {"inf", 0.0f}, {"nan", 0.0f},
        {"0x1p3", 0.0f},      {"1e999", inf},   {"-1e999", -inf}, {"1e-999", 0.0f}, {"1e39", inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Starts at 99 so a 0 result shows the field was reset.
        ConnectionLatencyStatisticPayload record(1, 99.0f, "x");
        ASSERT_TRUE(record.loadFromXML(wxString("<C latency=\"") + c.value + "\"/>"));
        EXPECT_EQ(record.latency, c.expected);
    }
}
