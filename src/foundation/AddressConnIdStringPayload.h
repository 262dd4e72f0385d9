// AddressConnIdStringPayload: a device (or, with address 0, a server) and one text: a handler text, a nickname, a
// device password, a custom event, an ignore-list entry or a serial port name. EVT_SET_SERVER_CUSTOM_EVENT_HANDLER,
// EVT_SET_DEVICE_NICKNAME_BY_ADDRESS, EVT_SET_DEVICE_PASSWORD, EVT_LOCAL_SAVE_DEVICE_PASSWORD,
// EVT_REQUEST_CUSTOM_EVENT, EVT_DISPLAY_MANAGE_IGNORES_DIALOG, EVT_LIST_IGNORED_DEVICES, EVT_UNIGNORE_DEVICE_REQUEST,
// EVT_COM_PORT_BOUND and EVT_GET_TIME_IN_USE. A value record: the sender fills it, the event carries a copy, each
// receiver copies it out. No locks; each copy is used by one thread only.
#pragma once

#include <cstdint>

#include <wx/object.h>
#include <wx/string.h>

#include "RecordFields.h"

class AddressConnIdStringPayload : public wxObject {
public:
    AddressConnIdStringPayload() = default;
    AddressConnIdStringPayload(uint32_t address, uint16_t connectionId, const wxString& string);

    // The record as one XML element line (attribute "eventId" first) ending in a line feed.
    virtual wxString toXML(int eventId) const;
    // Fills every field from the first element of `xml` (missing or malformed values read as 0, false,
    // empty). Returns false and leaves the record unchanged when `xml` is not XML or has no element.
    virtual bool loadFromXML(const wxString& xml);

    // The fields of the XML form, in attribute order (RecordFields.h).
    static constexpr auto fields() {
        using R = AddressConnIdStringPayload;
        return std::make_tuple(RecordFields::address("address", &R::address),
                               RecordFields::unsignedNumber("connectionId", &R::connectionId),
                               RecordFields::text("string", &R::string));
    }

    uint32_t address = 0;       // the device's address; 0 when the message concerns a server only
    uint16_t connectionId = 0;  // the connection of the device or server
    wxString string;            // the message's text; empty for 101, 102 and 107
};
