// AutoUseKeys: the server qualifier and the configuration keys of the five auto-use levels.
//
// The qualifier names a server inside configuration keys and hooks: its serial (or its name when names
// qualify), followed by "|" and the interface name when interfaces qualify and the name is not empty.
// Characters that would change the key's group ("/", "\\", "%", a leading ".") are escaped as %XX, so a
// server cannot reach another section through its serial; ordinary serials are unchanged.
#pragma once

#include <cstdint>

#include <wx/string.h>

namespace AutoUseKeys {

enum class Level { All, Server, DevicePort, Device, Port };

wxString serverQualifier(const wxString& serverName, const wxString& serverSerial, const wxString& interfaceName,
                         bool qualifyByName, bool qualifyByInterface);

// "/AutoShare/All", "/AutoShare/Q", "/AutoShare/Q.product.vendor.address", "/AutoShare/Q.product.vendor",
// "/AutoShare/Q.address" (decimal; product id before vendor id).
wxString key(Level level, const wxString& qualifier, uint16_t idProduct = 0, uint16_t idVendor = 0,
             uint32_t address = 0);
// The group of every rule, "/AutoShare", and a rule's entry name in it: its key without "/AutoShare/".
extern const char* const kGroup;
wxString entryName(Level level, const wxString& qualifier, uint16_t idProduct = 0, uint16_t idVendor = 0,
                   uint32_t address = 0);

// The level names used by the XML state report: "all", "server", "devicePort", "device", "port".
const char* levelName(Level level);

}  // namespace AutoUseKeys
