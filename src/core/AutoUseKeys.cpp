/*
 * Builds the text that names a server inside auto-use keys, and each rule level's entry name and
 * full key. serverQualifier picks the name or the serial, adds the interface, then escapes the
 * result. entryName appends the level's decimal numbers to that qualifier, key puts the group path
 * in front, and levelName maps the same levels to the words the report uses.
 */
#include "core/AutoUseKeys.h"

namespace AutoUseKeys {
namespace {
wxString escapeKeyPart(const wxString& text) {
    wxString escaped;
    for (size_t i = 0; i < text.length(); ++i) {
        wxUniChar c = text[i];
        // '/' becomes "%2F", so serial "a/b" yields "a%2Fb"; '.' is escaped only at index 0, and
        // '%' is escaped too, so an escaped serial cannot equal a different literal one.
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

const char* const kGroup = "/AutoShare";

wxString key(Level level, const wxString& qualifier, uint16_t idProduct, uint16_t idVendor, uint32_t address) {
    return L"/AutoShare/" + entryName(level, qualifier, idProduct, idVendor, address);
}

wxString entryName(Level level, const wxString& qualifier, uint16_t idProduct, uint16_t idVendor,
                   uint32_t address) {
    // The All entry ignores the qualifier, so a single "All" key serves every server.
    if (level == Level::All) return L"All";
    wxString name;
    name.reserve(qualifier.length() + 24);
    name += qualifier;
    // Decimal numbers, each after a '.'; built by hand, as the reports build thousands of keys at a time.
    auto append = [&name](uint32_t value) {
        // Twelve places hold the ten digits of any uint32_t; the digits fill from the end, and the
        // do-while writes "0" for zero. With qualifier "S1", Device, product 4660 and vendor 1 the
        // result is "S1.4660.1".
        wchar_t digits[12];
        size_t at = sizeof digits / sizeof digits[0];
        do digits[--at] = wchar_t(L'0' + value % 10); while ((value /= 10) != 0);
        name += L'.';
        name.append(digits + at, sizeof digits / sizeof digits[0] - at);
    };
    if (level == Level::DevicePort || level == Level::Device) {
        append(idProduct);
        append(idVendor);
    }
    if (level == Level::DevicePort || level == Level::Port) append(address);
    return name;
}

const char* levelName(Level level) {
    switch (level) {
        case Level::All: return "all";
        case Level::Server: return "server";
        case Level::DevicePort: return "devicePort";
        case Level::Device: return "device";
        case Level::Port: return "port";
    }
    // Reached only for a value outside the five enumerators.
    return "";
}

}  // namespace AutoUseKeys
