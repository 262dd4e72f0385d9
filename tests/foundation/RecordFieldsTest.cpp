// Every record with an XML form, through its one field list: a record with every field set writes all its
// attributes and reads back equal; with any one attribute left out the text still reads, that field takes
// the value of a missing attribute and every other field its written value; broken text is refused.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <tinyxml2.h>

#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/ConnectionEvent.h"
#include "foundation/ConnectionLatencyStatisticPayload.h"
#include "foundation/DeviceEvent.h"
#include "foundation/HostPortPayload.h"
#include "foundation/IgnoreDevicePayload.h"
#include "foundation/QualifiedAddressPayload.h"
#include "foundation/RecordFields.h"
#include "foundation/RenameServerPayload.h"
#include "foundation/ReversePayload.h"
#include "foundation/SetDeviceNicknamePayload.h"
#include "foundation/StringPayload.h"
#include "foundation/ToggleAutoUsePayload.h"
#include "foundation/ToggleNexlumePayload.h"

namespace {

// Mixes every character XML must escape with multi-byte UTF-8, so each text field exercises
// entities and encoding at once.
const wxString kOddText = wxString::FromUTF8("A&B<C>\"D'E Gr\xC3\xBC\xC3\x9F" "e \xE6\x9D\xB1 \xF0\x9F\x98\x80");

// The one-line form of the payload records, read with loadFromXML.
template <class Record>
struct PayloadForm {
    // Every write uses the same eventId 58, so written texts differ only in the record's own
    // fields.
    static std::string write(const Record& record) { return std::string(record.toXML(58).utf8_str()); }
    // Passes the byte count so the whole std::string is converted, not just up to a zero byte.
    static bool read(const std::string& xml, Record& record) { return record.loadFromXML(wxString::FromUTF8(xml.c_str(), xml.size())); }
};

// The element form of the state records, printed from a document and read with fromXML.
template <class Record>
struct StateForm {
    // Builds the element inside a document, then prints it in compact form, without indentation or
    // line breaks, into a memory buffer, since the printer is given no file.
    static std::string write(const Record& record) {
        tinyxml2::XMLDocument document;
        document.InsertEndChild(record.toXML(document));
        tinyxml2::XMLPrinter printer(nullptr, true);
        document.Print(&printer);
        return printer.CStr();
    }
    // Returns false, leaving the record untouched, when the text fails to parse or holds no
    // element; otherwise the whole record is replaced by the one fromXML builds from the first
    // element.
    static bool read(const std::string& xml, Record& record) {
        tinyxml2::XMLDocument document;
        if (document.Parse(xml.c_str()) != tinyxml2::XML_SUCCESS || !document.FirstChildElement()) return false;
        record = Record::fromXML(document.FirstChildElement());
        return true;
    }
};

// Erases the record type: every check is a closure over one filled record, so records of different
// types share one parameter list.
struct RecordCase {
    const char* name;
    int attributes;  // attributes of the written element
    std::function<bool()> everyFieldSet;                 // the filled record differs from a new one in each field
    std::function<std::string()> writeFilled;            // the filled record's text
    std::function<bool(const std::string&)> readsAsFilled;  // the text reads into a new record equal to the filled one
    // Reads the text into a copy of the filled record and writes that again; nothing when the text is refused.
    std::function<std::optional<std::string>(const std::string&)> rewrite;
    // Reading the text into a copy of the filled record fails and leaves the copy as it was.
    std::function<bool(const std::string&)> refusedAndKept;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const RecordCase& c, std::ostream* out) { *out << c.name; }

// Each closure captures filled by value, so the case keeps its own record after the argument is
// gone.
template <class Record, template <class> class Form>
RecordCase recordCase(const char* name, int attributes, const Record& filled) {
    using F = Form<Record>;
    return {name,
            attributes,
            [filled] {
                // A field whose filled value equals a new record's would hide a missing-attribute
                // read, so every field must differ.
                const Record blank;
                bool differs = true;
                RecordFields::forEach<Record>([&](const auto& field) { differs = differs && !field.same(filled, blank); });
                return differs;
            },
            [filled] { return F::write(filled); },
            [filled](const std::string& xml) {
                Record record;
                return F::read(xml, record) && RecordFields::same(record, filled);
            },
            [filled](const std::string& xml) -> std::optional<std::string> {
                // Starting from the filled copy means a field the text does not set keeps its
                // filled value; nullopt marks a refused read.
                Record record = filled;
                if (!F::read(xml, record)) return std::nullopt;
                return F::write(record);
            },
            [filled](const std::string& xml) {
                Record record = filled;
                return !F::read(xml, record) && RecordFields::same(record, filled);
            }};
}

// Every field gets a non-default value, and the three 16-byte arrays hold different bytes so any
// mix-up between them shows.
ConnectionEvent filledConnection() {
    const uint8_t uuid[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const uint8_t transport[16] = {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115};
    const uint8_t nexlumeId[16] = {255, 254, 253, 252, 251, 250, 249, 248, 247, 246, 245, 244, 243, 242, 241, 240};
    const uint8_t pin[4] = {1, 2, 3, 4};
    return ConnectionEvent(7, true, 5, 4, 3, true, kOddText, "eth0", "hub.local", "SER<1>", -2,
                           1709647629 /* 2024-03-05 */, "127.0.0.1", 7575, true, uuid, transport, true, true, nexlumeId,
                           pin, -3);
}

// Sets each field away from its default; address 0xFFFFFFF0 needs all 32 bits and connectionId
// 65535 all 16.
DeviceEvent filledDevice() {
    DeviceEvent device;
    device.vendor = "Maker & Sons";
    device.product = kOddText;
    device.idVendor = 0x1234;
    device.idProduct = 0xFFFF;
    device.address = 0xFFFFFFF0u;
    device.connectionId = 65535;
    device.state = 3;
    device.serverSerial = "SER1";
    device.serverName = "Hub";
    device.serverInterfaceName = "eth0";
    device.deviceSerial = "0123456789";
    device.connectionUUID = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    device.boundConnectionUUID = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    device.boundConnectionIp = {127, 0, 0, 1};
    device.boundConnectionIp6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    device.boundClientHostname = "desk.local";
    device.nickname = "Stick";
    device.clientId = "client-7";
    device.numConfigurations = 2;
    device.numInterfacesInFirstConfiguration = 4;
    device.firstInterfaceClass = 8;
    device.firstInterfaceSubClass = 6;
    device.firstInterfaceProtocol = 80;
    device.hideClientInfo = true;
    return device;
}

// The count is the number of attributes written, eventId plus the fields, e.g. 3 for
// QualifiedAddressPayload; the latency record's 3 are its fields alone.
std::vector<RecordCase> payloadCases() {
    return {
        recordCase<QualifiedAddressPayload, PayloadForm>("QualifiedAddressPayload", 3,
                                                         QualifiedAddressPayload(4294967295u, 65535)),
        recordCase<AddressConnIdStringPayload, PayloadForm>("AddressConnIdStringPayload", 4,
                                                            AddressConnIdStringPayload(0x80000001u, 3, kOddText)),
        recordCase<StringPayload, PayloadForm>("StringPayload", 2, StringPayload(kOddText)),
        recordCase<HostPortPayload, PayloadForm>("HostPortPayload", 3, HostPortPayload("::1", -5)),
        recordCase<SetDeviceNicknamePayload, PayloadForm>(
            "SetDeviceNicknamePayload", 7, SetDeviceNicknamePayload(5, 1, 0xFFFF, 0x5678, "SN 1", kOddText)),
        recordCase<IgnoreDevicePayload, PayloadForm>("IgnoreDevicePayload", 6,
                                                     IgnoreDevicePayload(1, 2, 3, kOddText, true)),
        recordCase<ToggleAutoUsePayload, PayloadForm>(
            "ToggleAutoUsePayload", 9, ToggleAutoUsePayload("S", kOddText, "en0", 2, 0x1234, 77, 9, 255)),
        recordCase<RenameServerPayload, PayloadForm>("RenameServerPayload", 3, RenameServerPayload("S", kOddText)),
        recordCase<ReversePayload, PayloadForm>("ReversePayload", 4, ReversePayload("S", "127.0.0.1", -1)),
        recordCase<ToggleNexlumePayload, PayloadForm>("ToggleNexlumePayload", 3, ToggleNexlumePayload("S", true)),
        recordCase<ConnectionLatencyStatisticPayload, PayloadForm>(
            "ConnectionLatencyStatisticPayload", 3, ConnectionLatencyStatisticPayload(4, 12.5f, kOddText)),
    };
}

// The two state records join only RecordsWithXml; the broken-text test covers the payload forms
// alone.
std::vector<RecordCase> recordCases() {
    std::vector<RecordCase> cases = payloadCases();
    cases.push_back(recordCase<ConnectionEvent, StateForm>("ConnectionEvent", 22, filledConnection()));
    cases.push_back(recordCase<DeviceEvent, StateForm>("DeviceEvent", 24, filledDevice()));
    return cases;
}

// The attributes of the text's first element, in order, as name and value.
std::vector<std::pair<std::string, std::string>> attributesOf(const std::string& xml) {
    // A parse failure is reported as a test failure but still returns, with an empty list.
    tinyxml2::XMLDocument document;
    EXPECT_EQ(document.Parse(xml.c_str()), tinyxml2::XML_SUCCESS) << xml;
    std::vector<std::pair<std::string, std::string>> attributes;
    if (const tinyxml2::XMLElement* element = document.FirstChildElement())
        for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next())
            attributes.emplace_back(a->Name(), a->Value());
    return attributes;
}

// The text with attribute `name` left out of its first element.
std::string without(const std::string& xml, const std::string& name) {
    // The text comes from a write, so it parses and has an element; the element pointer is used
    // unchecked. The result is printed compact like StateForm's.
    tinyxml2::XMLDocument document;
    document.Parse(xml.c_str());
    document.FirstChildElement()->DeleteAttribute(name.c_str());
    tinyxml2::XMLPrinter printer(nullptr, true);
    document.Print(&printer);
    return printer.CStr();
}

class RecordsWithXml : public ::testing::TestWithParam<RecordCase> {};
class PayloadRecordsWithXml : public RecordsWithXml {};  // the records that parse text themselves

// everyFieldSet is asserted first because the other checks assume no field keeps a new record's
// value.
TEST_P(RecordsWithXml, FilledRecordWritesEveryAttributeAndReadsBackEqual) {
    const RecordCase& c = GetParam();
    ASSERT_TRUE(c.everyFieldSet());
    const std::string xml = c.writeFilled();
    EXPECT_EQ(attributesOf(xml).size(), size_t(c.attributes)) << xml;
    EXPECT_TRUE(c.readsAsFilled(xml)) << xml;
}

TEST_P(RecordsWithXml, LeftOutAttributeReadsAsMissingAndTheOthersAsWritten) {
    const RecordCase& c = GetParam();
    const std::string xml = c.writeFilled();
    const auto written = attributesOf(xml);
    // Reading an empty element sets each field to its missing-attribute value; writing that back
    // gives the value each left-out attribute must produce, and an equal attribute count shows
    // every attribute is always written.
    const std::optional<std::string> fromNothing = c.rewrite("<record/>");
    ASSERT_TRUE(fromNothing.has_value());
    const auto missing = attributesOf(*fromNothing);
    ASSERT_EQ(missing.size(), written.size()) << *fromNothing;
    // Leaves out one attribute at a time; only that attribute may change, in place, to its missing
    // value, and all others must keep their written text and order. This holds because rewrite
    // starts from the filled record, whose fields all differ from a new record's.
    for (size_t left = 0; left < written.size(); ++left) {
        SCOPED_TRACE(written[left].first);
        const std::optional<std::string> again = c.rewrite(without(xml, written[left].first));
        ASSERT_TRUE(again.has_value());
        const auto reread = attributesOf(*again);
        ASSERT_EQ(reread.size(), written.size()) << *again;
        for (size_t i = 0; i < written.size(); ++i) {
            EXPECT_EQ(reread[i].first, written[i].first);
            EXPECT_EQ(reread[i].second, i == left ? missing[i].second : written[i].second) << reread[i].first;
        }
    }
}

TEST_P(PayloadRecordsWithXml, BrokenTextIsRefusedAndTheRecordKept) {
    const RecordCase& c = GetParam();
    const std::string xml = c.writeFilled();
    // Empty text, the written line cut at half its length, and plain words: each must be refused
    // with the record unchanged.
    for (const std::string& broken : {std::string(), xml.substr(0, xml.size() / 2), std::string("not xml")}) {
        SCOPED_TRACE(broken);
        EXPECT_TRUE(c.refusedAndKept(broken));
    }
}

// Uses the record name as the test-name suffix; the names hold only letters, as gtest requires of
// such names.
std::string caseName(const ::testing::TestParamInfo<RecordCase>& info) { return info.param.name; }

// The payload records run in both suites, so they also get the broken-text test; the state records
// run only here.
INSTANTIATE_TEST_SUITE_P(EachRecord, RecordsWithXml, ::testing::ValuesIn(recordCases()), caseName);
INSTANTIATE_TEST_SUITE_P(EachRecord, PayloadRecordsWithXml, ::testing::ValuesIn(payloadCases()), caseName);

}  // namespace
