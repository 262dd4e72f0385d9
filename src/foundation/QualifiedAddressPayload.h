// QualifiedAddressPayload: names one device: the connection (server) that shares it and the address that server gives
// it. EVT_PERFORM_USE_DEVICE, EVT_PERFORM_STOP_USING_DEVICE, EVT_REQUEST_AUTO_USE_DEVICE_PORT,
// EVT_REQUEST_AUTO_USE_DEVICE, EVT_REQUEST_AUTO_USE_PORT, EVT_REQUEST_USE_DEVICE, EVT_REQUEST_STOP_USING_DEVICE,
// EVT_REQUEST_BIND_TRY_AGAIN, EVT_POWER_CYCLE_PORT, EVT_CLAIM_PORT, EVT_RELEASE_PORT. A value record: the sender
// fills it, the event carries a copy, each receiver copies it out. No locks; each copy is used by one thread only.
#pragma once

#include <cstdint>

#include <wx/object.h>
#include <wx/string.h>

#include "RecordFields.h"

class QualifiedAddressPayload : public wxObject {
public:
    QualifiedAddressPayload() = default;
    QualifiedAddressPayload(uint32_t address, uint16_t connectionId);

    // The record as one XML element line (attribute "eventId" first) ending in a line feed.
    virtual wxString toXML(int eventId) const;
    // Fills every field from the first element of `xml` (missing or malformed values read as 0, false,
    // empty). Returns false and leaves the record unchanged when `xml` is not XML or has no element.
    virtual bool loadFromXML(const wxString& xml);

    // The fields of the XML form, in attribute order (RecordFields.h).
    static constexpr auto fields() {
        using R = QualifiedAddressPayload;
        return std::make_tuple(RecordFields::address("address", &R::address),
                               RecordFields::unsignedNumber("connectionId", &R::connectionId));
    }

    uint32_t address = 0;       // the device's address on its server
    uint16_t connectionId = 0;  // the connection that shares the device
};
