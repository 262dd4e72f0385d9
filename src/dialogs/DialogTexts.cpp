/*
 * Turns device, server and settings data into the texts and small decisions the dialogs show, and
 * parses the few entries they read back. Stateless free functions: hex and decimal readers and a
 * tokenizer feed the ignored-device rows and the host:port split. Translated strings supply most
 * wording, filled with formatted values. Version checks tell which server features a dialog may
 * offer, and a small table of cases picks the look of one settings row.
 */
#include "dialogs/DialogTexts.h"

#include <arpa/inet.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <wx/arrstr.h>
#include <wx/tokenzr.h>

#include "core/ClientModel.h"
#include "dialogs/TreeItemData.h"
#include "foundation/Base58.h"
#include "foundation/HostPortText.h"
#include "foundation/Translations.h"
#include "foundation/StateBits.h"

namespace DialogTexts {

namespace {

// Accepts an optional 0x or 0X prefix and then only hex digits, e.g. "0x1A2B" gives 6699; "", "0x"
// and "12g" give false.
bool readHex(const wxString& text, unsigned long* value) {
    wxString digits = text;
    if (digits.StartsWith("0x") || digits.StartsWith("0X")) digits = digits.Mid(2);
    if (digits.empty()) return false;
    for (wxUniChar c : digits)
        if (!wxIsxdigit(c)) return false;
    return digits.ToULong(value, 16);
}

wxString ipText(int family, const void* bytes) {
    // 64 bytes hold the longest IPv6 text; a failed conversion returns an empty string.
    char buffer[64] = {0};
    if (!inet_ntop(family, bytes, buffer, sizeof buffer)) return wxString();
    return wxString::FromUTF8(buffer);
}
}  // namespace

std::vector<wxString> splitKeepingEmpty(const wxString& text, const wxString& separator) {
    std::vector<wxString> parts;
    // wxTOKEN_RET_EMPTY keeps empty pieces between separators, e.g. "a//b" gives "a", "" and "b".
    wxStringTokenizer tokens(text, separator, wxTOKEN_RET_EMPTY);
    while (tokens.HasMoreTokens()) parts.push_back(tokens.GetNextToken());
    return parts;
}

long leadingDecimal(const wxString& text) {
    const wxScopedCharBuffer bytes = text.mb_str();
    errno = 0;
    // Reads digits until the first non-digit, e.g. "8080abc" gives 8080.
    const long value = std::strtol(bytes.data() ? bytes.data() : "", nullptr, 10);
    return value;  // strtol saturates at LONG_MIN / LONG_MAX and gives 0 without digits
}

void splitAtLastColon(const wxString& text, wxString* host, int* port) {
    // The last colon, so "[fe80::1]:7000" splits into "[fe80::1]" and 7000; without a colon the
    // whole text is the host and is also read as the port, e.g. "myhost" gives port 0.
    const int colon = text.Find(':', true);
    const wxString portText = colon == wxNOT_FOUND ? text : text.Mid(colon + 1);
    *host = colon == wxNOT_FOUND ? text : text.Left(colon);
    const long value = leadingDecimal(portText);
    *port = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : int(value);
}

wxString refusedServerEntry(const wxString& why) {
    return why + "\n\nA server is a host name or an IP address, with a port after a colon when it is not 7575 "
                 "(host:port, an IPv6 address in brackets: [fe80::1]:7000), or a Nexlume address.";
}

// Same shape as the server message, with the caller's default port written into it.
wxString refusedClientEntry(const wxString& why, int defaultPort) {
    return why + wxString::Format("\n\nA client is a host name or an IP address, with a port after a colon when it "
                                  "is not %d (host:port, an IPv6 address in brackets: [fe80::1]:7000).",
                                  defaultPort);
}

// Reads "vendor/product[/serial]", e.g. "0x1a2b/3c4d/SN1" gives "0x1a2b       0x3c4d       SN1";
// fewer than two parts or a non-hex id returns false and leaves `row` unchanged.
bool ignoredDeviceRow(const wxString& entry, wxString* row) {
    const std::vector<wxString> parts = splitKeepingEmpty(entry, "/");
    unsigned long vendor = 0, product = 0;
    if (parts.size() < 2 || !readHex(parts[0], &vendor) || !readHex(parts[1], &product)) return false;
    const wxString serial = parts.size() > 2 ? parts[2] : wxString();
    *row = wxString::Format("0x%04lx       0x%04lx       %s", vendor, product, serial);
    return true;
}

// Pads each tab-separated name out to the next multiple of the column width, e.g.
// "Vendor\tProduct\tSerial" puts "Product" at 13 and "Serial" at 26; a name that overruns its
// column gets one blank.
wxString ignoredDevicesHeading(const wxString& headings) {
    const size_t kColumnWidth = 13;  // "0x%04lx" and its seven blanks
    const wxArrayString names = wxSplit(headings, '\t', '\0');
    wxString heading;
    for (size_t i = 0; i < names.size(); ++i) {
        heading += names[i];
        if (i + 1 == names.size()) break;
        const size_t end = (i + 1) * kColumnWidth;
        heading += wxString(' ', heading.length() < end ? end - heading.length() : 1);
    }
    return heading;
}

bool deviceInUse(const DeviceTreeItemData& device) { return (device.state & DeviceStateBits::inUse) != 0; }

// Four cases in order: nobody, this connection (matching UUIDs), hidden client information, or the
// translated heading followed by user, host and IP lines; user and host lines are left out when
// empty.
wxString deviceInUseText(const DeviceTreeItemData& device) {
    if (!deviceInUse(device)) return Translations::getString("NO_ONE_IS_USING_THIS_DEVICE");
    if (device.connectionUUID == device.boundConnectionUUID) return Translations::getString("YOU_ARE_USING_THIS_DEVICE");
    if (device.hideClientInfo) return Translations::getString("DEVICE_INUSE_ELSEWHERE");
    wxString text = Translations::getString("DEVICE_USED_BY_TEXT") + "\n\n";
    if (!device.clientId.empty()) text += "USER: " + device.clientId + "\n";
    if (!device.boundClientHostname.empty()) text += "HOST: " + device.boundClientHostname + "\n";
    // The IPv4 address wins whenever it is set; the IPv6 one is used only when IPv4 is all zero.
    const bool noIPv4 = device.boundConnectionIp == std::array<uint8_t, 4>{};
    const bool noIPv6 = device.boundConnectionIp6 == std::array<uint8_t, 16>{};
    // No address at all (the server did not say it) is no address "::".
    const wxString address = noIPv4 && noIPv6 ? wxString("unknown")
                             : noIPv4         ? ipText(AF_INET6, device.boundConnectionIp6.data())
                                              : ipText(AF_INET, device.boundConnectionIp.data());
    text += "IP: " + wxString::Format("%s\n", address);
    return text;
}

// Refuses ignoring a device in use: this client is told to stop using it first, any other user is
// named with user and host unless the server hides them.
wxString ignoreRefusalText(const DeviceTreeItemData& device) {
    if (ClientModel::usedByThisClient(device)) return Translations::getString("STOP_USING_BEFORE_IGNORE_MSG");
    const wxString& name = device.nickname.empty() ? device.product : device.nickname;
    const wxString who = device.hideClientInfo
                             ? wxString("elsewhere")
                             : wxString::Format("by %s at %s", ClientModel::userOfClientId(device.clientId),
                                                ClientModel::boundHostText(device));
    return wxString::Format("\"%s\" is in use %s: it can be ignored once nobody uses it.", name, who);
}

// True from 4.3.8 on, e.g. 4.3.7 false, 4.3.8 and 4.4.0 true.
bool serverKnowsTimeInUse(uint8_t major, uint8_t minor, uint8_t revision) {
    return major > 4 || (major == 4 && minor > 3) || (major == 4 && minor == 3 && revision >= 8);
}

wxString elapsedText(int64_t seconds) {
    // Negative input shows as zero; hours do not wrap at a day, e.g. 90061 gives "25:01:01".
    if (seconds < 0) seconds = 0;
    return wxString::Format("%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
}

wxString sinceLine(const wxDateTime& since, int64_t secondsInUse) {
    // The translated line is filled with the start time and then the elapsed text.
    return wxString::Format(Translations::getString("DEVICE_USED_SINCE"), since.Format("%Y-%m-%d %H:%M:%S"),
                            elapsedText(secondsInUse));
}

wxString serverStateText(int state, bool error) {
    const wxString suffix = error ? Translations::getString("SERVER_STATE_ERROR") : wxString();
    // Any state other than connecting or connected takes the logged-in text; the error suffix is
    // passed as its argument, empty when there is no error.
    const char* key = state == ConnectionStateBits::connecting  ? "SERVER_STATE_CONNECTING"
                      : state == ConnectionStateBits::connected ? "SERVER_STATE_CONNECTED"
                                                                : "SERVER_STATE_LOGGED_IN";
    return wxString::Format(Translations::getString(key), suffix);
}

wxString connectedForText(long seconds) { return wxString::Format(Translations::getString("CONNECTED_SECONDS"), seconds); }

wxString serverAddressText(const ConnectionTreeItemData& server, const wxString& peerIp, const wxString& tlsPeer) {
    const wxString secureSuffix = server.secure ? " (" + tlsPeer + ")" : wxString();
    if (server.nexlumeAvailable && server.nexlumeId == server.transportId)
        return Translations::getString("VIA_NEXLUME") + secureSuffix;
    // A host name gets the address it was reached at; an IPv4 or (bracketed) IPv6 address is that address.
    // An IPv6 address is written in brackets before its port.
    wxString text = HostPortText::joinHostPort(server.host, server.port);
    // A host that starts with a digit or contains a colon counts as an address and is shown alone;
    // a host name is followed by the peer address it was reached at, in parentheses.
    const bool address = !server.host.empty() && (wxIsdigit(server.host[0]) || server.host.find(':') != wxString::npos);
    if (!address) text += " (" + HostPortText::joinHostPort(peerIp, server.port) + ")";
    return text + secureSuffix;
}

// True from 3.9 on.
bool serverHasIgnoreList(uint8_t major, uint8_t minor) { return major > 3 || (major == 3 && minor >= 9); }

NexlumeRowLook nexlumeRowLook(bool enabled, uint8_t status, bool firstRender) {
    NexlumeRowLook look;
    const wxString notSubscribed = Translations::getString("NEXLUME_NOT_SUBSCRIBED_TOOLTIP");
    look.link = Translations::getString("ENABLE_LINK");
    // Enabled and status 1: the disable link, not grey. Status 2: the not-subscribed status, set
    // only after the first render. Enabled otherwise: no link, wait for a status. Disabled with
    // status 1: a disabled tooltip. Disabled with any status but 0, 1 or 2: tooltip and status are
    // left as they are.
    if (enabled && status == 1) {
        look.tooltip = Translations::getString("NEXLUME_SHARE_TOOLTIP");
        look.link = Translations::getString("DISABLE_LINK");
        look.grey = false;
    } else if (status == 2) {
        look.tooltip = notSubscribed;
        look.status = Translations::getString("NOT_SUBSCRIBED_LINK");
        look.setStatus = !firstRender;
    } else if (enabled) {
        look.link.clear();
        look.waitForStatus = true;
    } else if (status == 1) {
        look.tooltip = Translations::getString("NEXLUME_IS_DISABLED");
    } else if (status != 0) {
        look.setTooltip = false;
        look.setStatus = false;
    }
    return look;
}

wxString nexlumeAddress(const uint8_t* id16, const uint8_t* pin4) {
    // Two Base58 texts joined by a hyphen: the 16 id bytes, then the 4 pin bytes.
    return wxString::FromUTF8(Base58::encode(id16, 16)) + "-" + wxString::FromUTF8(Base58::encode(pin4, 4));
}

}  // namespace DialogTexts
