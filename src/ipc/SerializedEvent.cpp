/*
 * Reads the root element's name and its eventId attribute with tinyxml2 and checks them with
 * accepts. Only then does it load the whole text with the matching payload class's loadFromXML and
 * attach the record to a new thread event. kClasses maps each accepted root name to its loader.
 */
#include "ipc/SerializedEvent.h"

#include <cstring>

#include <tinyxml2.h>

#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/EventIds.h"
#include "foundation/HostPortPayload.h"
#include "foundation/IgnoreDevicePayload.h"
#include "foundation/QualifiedAddressPayload.h"
#include "foundation/RenameServerPayload.h"
#include "foundation/ReversePayload.h"
#include "foundation/SetDeviceNicknamePayload.h"
#include "foundation/StringPayload.h"
#include "foundation/ToggleAutoUsePayload.h"

const char* const SerializedEvent::xmlLoadFailed = "ERROR:XML load failed";

namespace {
// Fills a record of class T from the text and stores it in the event; false when the text does not load.
template <class T>
bool loadInto(wxThreadEvent& event, const wxString& xml) {
    T payload;
    // The payload class reads the original text itself; the tinyxml2 tree is used only to find the
    // name and id.
    if (!payload.loadFromXML(xml)) return false;
    event.SetPayload(payload);
    return true;
}

using Loader = bool (*)(wxThreadEvent&, const wxString&);
struct PayloadClass {
    const char* name;
    Loader load;
};

// The records the command accepts, by the root element's name.
const PayloadClass kClasses[] = {
    {"QualifiedAddressPayload", &loadInto<QualifiedAddressPayload>},
    {"StringPayload", &loadInto<StringPayload>},
    {"IgnoreDevicePayload", &loadInto<IgnoreDevicePayload>},
    {"AddressConnIdStringPayload", &loadInto<AddressConnIdStringPayload>},
    {"SetDeviceNicknamePayload", &loadInto<SetDeviceNicknamePayload>},
    {"ToggleAutoUsePayload", &loadInto<ToggleAutoUsePayload>},
    {"RenameServerPayload", &loadInto<RenameServerPayload>},
    {"HostPortPayload", &loadInto<HostPortPayload>},
    {"ReversePayload", &loadInto<ReversePayload>},
};

const PayloadClass* classNamed(const char* name) {
    // Linear search by exact, case-sensitive name; an unknown name gives null.
    for (const PayloadClass& entry : kClasses)
        if (std::strcmp(entry.name, name) == 0) return &entry;
    return nullptr;
}
}  // namespace

bool SerializedEvent::accepts(int eventId, const char* className) {
    const char* expected = eventPayloadName(eventId);
    // All must hold: a root name, a payload name in the event table, forwarding by the front end,
    // equal names, and a loader for that class.
    return className && expected && eventForwardedByFrontEnd(eventId) && std::strcmp(expected, className) == 0 &&
           classNamed(className) != nullptr;
}

std::unique_ptr<wxThreadEvent> SerializedEvent::parse(const wxString& xml, wxString* error) {
    wxScopedCharBuffer utf8 = xml.utf8_str();
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    // Empty text is refused before parsing, with the same error as malformed XML.
    if (utf8.length() == 0 || document.Parse(utf8.data(), utf8.length()) != tinyxml2::XML_SUCCESS ||
        !document.RootElement()) {
        *error = xmlLoadFailed;
        return nullptr;
    }
    const tinyxml2::XMLElement* root = document.RootElement();
    int eventId = 0;
    // A missing or non-integer eventId becomes 0, which must then pass accepts like any other id.
    if (root->QueryIntAttribute("eventId", &eventId) != tinyxml2::XML_SUCCESS) eventId = 0;
    const char* name = root->Name();
    if (!accepts(eventId, name)) {
        *error = wxString::Format("ERROR: event %d with %s is not accepted", eventId,
                                  wxString::FromUTF8(name ? name : ""));
        return nullptr;
    }
    // The event carries the id as its own id, which receivers read with GetId.
    auto event = std::make_unique<wxThreadEvent>(wxEVT_THREAD, eventId);
    // Never null here, because accepts already required a loader for this name.
    if (!classNamed(name)->load(*event, xml)) {
        *error = xmlLoadFailed;
        return nullptr;
    }
    return event;
}
