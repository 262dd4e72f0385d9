// SetDeviceNicknamePayload: a new nickname for a device, sent to its server. EVT_SET_DEVICE_NICKNAME.
// A value record: the sender fills it, the event carries a copy, each receiver copies it out.
// No locks; each copy is used by one thread only.
#pragma once

#include <cstdint>

#include <wx/object.h>
#include <wx/string.h>

#include "RecordFields.h"

class SetDeviceNicknamePayload : public wxObject {
public:
    SetDeviceNicknamePayload() = default;
    SetDeviceNicknamePayload(uint32_t address, uint16_t connectionId, uint16_t idVendor, uint16_t idProduct,
                             const wxString& deviceSerial, const wxString& nickname);

    // The record as one XML element line (attribute "eventId" first) ending in a line feed.
    virtual wxString toXML(int eventId) const;
    // Fills every field from the first element of `xml` (missing or malformed values read as 0, false,
    // empty). Returns false and leaves the record unchanged when `xml` is not XML or has no element.
    virtual bool loadFromXML(const wxString& xml);

    // The fields of the XML form, in attribute order (RecordFields.h).
    static constexpr auto fields() {
        using R = SetDeviceNicknamePayload;
        return std::make_tuple(RecordFields::address("address", &R::address),
                               RecordFields::unsignedNumber("connectionId", &R::connectionId),
                               RecordFields::unsignedNumber("idVendor", &R::idVendor),
                               RecordFields::unsignedNumber("idProduct", &R::idProduct),
                               RecordFields::text("deviceSerial", &R::deviceSerial),
                               RecordFields::text("nickname", &R::nickname));
    }

    uint32_t address = 0;       // the device
    uint16_t connectionId = 0;  // its connection
    uint16_t idVendor = 0;      // USB vendor id
    uint16_t idProduct = 0;     // USB product id
    wxString deviceSerial;      // the device's USB serial text
    wxString nickname;          // the new nickname
};
