// libFuzzer target: arbitrary text into every record reader of the XML forms (payload loadFromXML,
// ConnectionEvent/DeviceEvent fromXML) and the value readers under them. Besides not crashing, every
// record read must write XML that reads back and writes the same text again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include <tinyxml2.h>
#include <wx/string.h>

#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/Base64Field.h"
#include "foundation/ConnectionEvent.h"
#include "foundation/ConnectionLatencyStatisticPayload.h"
#include "foundation/DeviceEvent.h"
#include "foundation/HostPortPayload.h"
#include "foundation/IgnoreDevicePayload.h"
#include "foundation/LocalDateTime.h"
#include "foundation/QualifiedAddressPayload.h"
#include "foundation/RenameServerPayload.h"
#include "foundation/ReversePayload.h"
#include "foundation/SetDeviceNicknamePayload.h"
#include "foundation/StringPayload.h"
#include "foundation/ToggleAutoUsePayload.h"
#include "foundation/ToggleNexlumePayload.h"
#include "foundation/XmlValueText.h"

namespace {
// Loads `xml` into a fresh record; when it loads, its XML must load again and print identically.
// `stable` is false for the latency record, whose "%f" form of infinity ("inf") reads back as 0.
template <class Record>
void checkPayload(const wxString& xml, bool stable = true) {
    Record record;
    if (!record.loadFromXML(xml)) return;
    const wxString first = record.toXML(58);
    Record again;
    if (!again.loadFromXML(first)) std::abort();
    if (stable && again.toXML(58) != first) std::abort();
}

template <class Record>
std::string printed(const Record& record) {
    tinyxml2::XMLDocument document;
    document.InsertEndChild(record.toXML(document));
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    return printer.CStr();
}

template <class Record>
void checkStateRecord(const tinyxml2::XMLElement* element) {
    const std::string first = printed(Record::fromXML(element));
    tinyxml2::XMLDocument reread;
    if (reread.Parse(first.c_str()) != tinyxml2::XML_SUCCESS) std::abort();
    if (printed(Record::fromXML(reread.FirstChildElement())) != first) std::abort();
}

void checkAllPayloads(const wxString& xml) {
    checkPayload<QualifiedAddressPayload>(xml);
    checkPayload<AddressConnIdStringPayload>(xml);
    checkPayload<StringPayload>(xml);
    checkPayload<HostPortPayload>(xml);
    checkPayload<SetDeviceNicknamePayload>(xml);
    checkPayload<IgnoreDevicePayload>(xml);
    checkPayload<ToggleAutoUsePayload>(xml);
    checkPayload<RenameServerPayload>(xml);
    checkPayload<ReversePayload>(xml);
    checkPayload<ToggleNexlumePayload>(xml);
    checkPayload<ConnectionLatencyStatisticPayload>(xml, false);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);  // local times with daylight saving changes
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    checkAllPayloads(wxString::FromUTF8(text.data(), text.size()));
    checkAllPayloads(wxString::From8BitData(text.data(), text.size()));

    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(text.data(), text.size()) == tinyxml2::XML_SUCCESS) {
        int budget = 64;  // every element of a small document, a bounded number of a big one
        for (const tinyxml2::XMLNode* node = document.FirstChild(); node && budget > 0;) {
            if (const tinyxml2::XMLElement* element = node->ToElement()) {
                checkStateRecord<ConnectionEvent>(element);
                checkStateRecord<DeviceEvent>(element);
                --budget;
            }
            if (node->FirstChild()) {
                node = node->FirstChild();
                continue;
            }
            while (node && !node->NextSibling()) node = node->Parent();
            if (node) node = node->NextSibling();
        }
    }

    const std::string zeroEnded = text.c_str();  // the readers take zero-terminated attribute text
    uint8_t field[16];
    if (Base64Field::decodeInto(zeroEnded.c_str(), field, sizeof(field)) > sizeof(field)) std::abort();
    (void)LocalDateTime::parse(zeroEnded.c_str());
    (void)XmlValueText::leadingSigned(zeroEnded.c_str());
    (void)XmlValueText::leadingAddress(zeroEnded.c_str());
    (void)XmlValueText::leadingReal(zeroEnded.c_str());
    return 0;
}
