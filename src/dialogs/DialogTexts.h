// DialogTexts: the texts and small parsers of the desktop dialogs, kept apart from their windows so that
// they can be tested without a display. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include <wx/datetime.h>
#include <wx/string.h>

class ConnectionTreeItemData;
class DeviceTreeItemData;

namespace DialogTexts {

// Splits like the toolkit's tokenizer with empty tokens returned (wxTOKEN_RET_EMPTY): empty entries before
// or between others count, empty entries at the end are not returned; an empty text gives none.
std::vector<wxString> splitKeepingEmpty(const wxString& text, const wxString& separator);

// The decimal value of `text`: leading blanks, an optional sign, then digits up to the first other
// character; 0 when there are no such digits. Values outside `long` saturate.
long leadingDecimal(const wxString& text);

// A list row "host:port" split at its last colon: the host before it, the port the decimal value of the
// text after it. A text without a colon is all host, and its own decimal value is the port.
void splitAtLastColon(const wxString& text, wxString* host, int* port);

// The message for a typed entry that the check refused (`why`, HostPortText::parseEntry or
// NexlumeAddress::isUsableAddress): the reason, then what a server entry (a host with an optional port, or a
// Nexlume address) or a reverse client entry (a host with an optional port, `defaultPort` when none) is.
wxString refusedServerEntry(const wxString& why);
wxString refusedClientEntry(const wxString& why, int defaultPort);

// The row of one entry of a server's ignore list ("vendor/product[/serial]", the ids hexadecimal with an
// optional 0x): "0x%04x       0x%04x       %s". False when the vendor or product id is missing or not
// wholly a hexadecimal number.
bool ignoredDeviceRow(const wxString& entry, wxString* row);
// The heading over those rows: the tab-separated column names of `headings`, each padded with blanks to
// the start of its column in the rows (at least one blank between two names).
wxString ignoredDevicesHeading(const wxString& headings);

// Device properties: whether the device is in use (state bit 2), the in-use text of the dialog, and
// whether the device's server answers the time-in-use question (4.3.8 or later).
bool deviceInUse(const DeviceTreeItemData& device);
wxString deviceInUseText(const DeviceTreeItemData& device);
bool serverKnowsTimeInUse(uint8_t major, uint8_t minor, uint8_t revision);
// Why a device in use is not ignored: this client uses it (stop using it first), or another user does, whom
// this user cannot stop (it can be ignored once nobody uses it).
wxString ignoreRefusalText(const DeviceTreeItemData& device);
// "Since <local date and time> (<hours:minutes:seconds> ago)"; hours are not wrapped at 24.
wxString sinceLine(const wxDateTime& since, int64_t secondsInUse);
wxString elapsedText(int64_t seconds);

// Server properties: the state text ("Connecting", "Connected" or "Logged in", " (error)" added), the time
// connected ("<seconds> sec", the number first in every language) and the address text; `peerIp` and
// `tlsPeer` are the Application's answers for the connection. In the current language.
wxString serverStateText(int state, bool error);
wxString connectedForText(long seconds);
wxString serverAddressText(const ConnectionTreeItemData& server, const wxString& peerIp, const wxString& tlsPeer);
bool serverHasIgnoreList(uint8_t major, uint8_t minor);

// How the Nexlume row of the server properties looks for the feature's switch and status.
struct NexlumeRowLook {
    bool setTooltip = true;
    wxString tooltip;
    bool setStatus = true;
    wxString status;
    wxString link;
    bool grey = true;
    bool waitForStatus = false;  // start the one-shot status timer
};
NexlumeRowLook nexlumeRowLook(bool enabled, uint8_t status, bool firstRender);
// The rendezvous address "<id>-<PIN>" in base58.
wxString nexlumeAddress(const uint8_t* id16, const uint8_t* pin4);

}  // namespace DialogTexts
