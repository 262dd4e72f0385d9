// ToggleAutoUsePayload: flips an auto-use rule for a server, a device, a port or a device on a port
// (EVT_TOGGLE_AUTO_USE_BY_SERVER, EVT_TOGGLE_AUTO_USE_BY_DEVICE_PORT, EVT_TOGGLE_AUTO_USE_BY_DEVICE,
// EVT_TOGGLE_AUTO_USE_BY_PORT). For a whole-server toggle (EVT_TOGGLE_AUTO_USE_BY_SERVER) the five device fields are
// 0. Note: the product id comes before the vendor id. A value record: the sender fills it, the event carries a copy,
// each receiver copies it out. No locks; each copy is used by one thread only.
#pragma once

#include <cstdint>

#include <wx/object.h>
#include <wx/string.h>

#include "RecordFields.h"

class ToggleAutoUsePayload : public wxObject {
public:
    ToggleAutoUsePayload() = default;
    ToggleAutoUsePayload(const wxString& serverSerial, const wxString& serverName, const wxString& serverInterfaceName,
                         uint16_t idProduct, uint16_t idVendor, uint32_t address, uint16_t connectionId, uint8_t state);

    // The record as one XML element line (attribute "eventId" first) ending in a line feed.
    virtual wxString toXML(int eventId) const;
    // Fills every field from the first element of `xml` (missing or malformed values read as 0, false,
    // empty). Returns false and leaves the record unchanged when `xml` is not XML or has no element.
    virtual bool loadFromXML(const wxString& xml);

    // The fields of the XML form, in attribute order (RecordFields.h).
    static constexpr auto fields() {
        using R = ToggleAutoUsePayload;
        return std::make_tuple(RecordFields::text("serverSerial", &R::serverSerial),
                               RecordFields::text("serverName", &R::serverName),
                               RecordFields::text("serverInterfaceName", &R::serverInterfaceName),
                               RecordFields::unsignedNumber("idProduct", &R::idProduct),
                               RecordFields::unsignedNumber("idVendor", &R::idVendor),
                               RecordFields::address("address", &R::address),
                               RecordFields::unsignedNumber("connectionId", &R::connectionId),
                               RecordFields::unsignedNumber("state", &R::state));
    }

    wxString serverSerial;         // serial of the server concerned
    wxString serverName;           // its name
    wxString serverInterfaceName;  // its interface name
    uint16_t idProduct = 0;        // USB product id of the device
    uint16_t idVendor = 0;         // USB vendor id of the device
    uint32_t address = 0;          // the device's address
    uint16_t connectionId = 0;     // the device's connection
    uint8_t state = 0;             // the device's state byte at the moment of the request
};
