#include "core/AutoUseKeys.h"

namespace AutoUseKeys {
namespace {
wxString escapeKeyPart(const wxString& text) {
    wxString escaped;
    for (size_t i = 0; i < text.length(); ++i) {
        wxUniChar c = text[i];
        if (c == '/' || c == '\\' || c == '%' || (i == 0 && c == '.'))
            escaped += wxString::Format("%%%02X", static_cast<unsigned>(c.GetValue()));
        else
            escaped += c;
    }
    return escaped;
}
}  // namespace

wxString serverQualifier(const wxString& serverName, const wxString& serverSerial, const wxString& interfaceName,
                         bool qualifyByName, bool qualifyByInterface) {
    wxString qualifier = qualifyByName ? serverName : serverSerial;
    if (qualifyByInterface && !interfaceName.empty()) qualifier += "|" + interfaceName;
    return escapeKeyPart(qualifier);
}

wxString key(Level level, const wxString& qualifier, uint16_t idProduct, uint16_t idVendor, uint32_t address) {
    switch (level) {
        case Level::All:
            return "/AutoShare/All";
        case Level::Server:
            return wxString::Format("/AutoShare/%s", qualifier);
        case Level::DevicePort:
            return wxString::Format("/AutoShare/%s.%d.%d.%u", qualifier, idProduct, idVendor, address);
        case Level::Device:
            return wxString::Format("/AutoShare/%s.%d.%d", qualifier, idProduct, idVendor);
        case Level::Port:
            return wxString::Format("/AutoShare/%s.%u", qualifier, address);
    }
    return wxString();
}

const char* levelName(Level level) {
    switch (level) {
        case Level::All: return "all";
        case Level::Server: return "server";
        case Level::DevicePort: return "devicePort";
        case Level::Device: return "device";
        case Level::Port: return "port";
    }
    return "";
}

}  // namespace AutoUseKeys
