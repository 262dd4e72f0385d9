// ComPortAddedPayload: a serial port appeared for a used device. EVT_COM_PORT_ADDED.
// A value record: the sender fills it, the event carries a copy, each receiver copies it out.
// No locks; each copy is used by one thread only.
#pragma once

#include <cstdint>

#include <wx/object.h>
#include <wx/string.h>

class ComPortAddedPayload : public wxObject {
public:
    ComPortAddedPayload() = default;
    ComPortAddedPayload(const wxString& portName, uint16_t deviceRef);


    wxString portName;       // name of the serial port that appeared
    uint16_t deviceRef = 0;  // matched against the value the driver bridge keeps beside each used device
};
