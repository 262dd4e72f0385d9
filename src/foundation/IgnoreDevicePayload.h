// IgnoreDevicePayload: hides a device at its server (request 73, acknowledgement 74).
// A value record: the sender fills it, the event carries a copy, each receiver copies it out.
// No locks; each copy is used by one thread only.
#pragma once

#include <cstdint>

#include <wx/object.h>
#include <wx/string.h>

#include "RecordFields.h"

class IgnoreDevicePayload : public wxObject {
public:
    IgnoreDevicePayload() = default;
    IgnoreDevicePayload(uint16_t idVendor, uint16_t idProduct, uint16_t connectionId, const wxString& deviceSerial,
                        bool qualifyBySerial);

    // The record as one XML element line (attribute "eventId" first) ending in a line feed.
    virtual wxString toXML(int eventId) const;
    // Fills every field from the first element of `xml` (missing or malformed values read as 0, false,
    // empty). Returns false and leaves the record unchanged when `xml` is not XML or has no element.
    virtual bool loadFromXML(const wxString& xml);

    // The fields of the XML form, in attribute order (RecordFields.h).
    static constexpr auto fields() {
        using R = IgnoreDevicePayload;
        return std::make_tuple(RecordFields::unsignedNumber("idVendor", &R::idVendor),
                               RecordFields::unsignedNumber("idProduct", &R::idProduct),
                               RecordFields::unsignedNumber("connectionId", &R::connectionId),
                               RecordFields::text("deviceSerial", &R::deviceSerial),
                               RecordFields::flag("qualifyBySerial", &R::qualifyBySerial));
    }

    uint16_t idVendor = 0;         // USB vendor id of the device to hide
    uint16_t idProduct = 0;        // USB product id
    uint16_t connectionId = 0;     // the server that shares it
    wxString deviceSerial;         // the device's USB serial text
    bool qualifyBySerial = false;  // true: the request names the serial besides vendor and product id
};
