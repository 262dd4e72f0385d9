/*
 * Holds what command handlers share: the client host, its settings and a budget on log lines from
 * untrusted requests, plus parsers for device addresses and host:port arguments.
 * determineQualifiedAddress() accepts either a "hostname.number" form or one packed 64-bit decimal
 * number, and rejects overflow with parseUnsigned().
 */
#include "ipc/CommandContext.h"

#include <climits>

#include <wx/log.h>

#include "foundation/Application.h"
#include "ipc/CommandHost.h"
#include "ipc/IPCRequest.h"

namespace {
// A whole text of decimal digits after optional blanks, within `max`; false otherwise.
bool parseUnsigned(const wxString& text, unsigned long long max, unsigned long long* value) {
    // Only leading blanks and tabs are skipped; a trailing blank is a non-digit, so the text is
    // refused.
    size_t i = 0;
    while (i < text.length() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i == text.length()) return false;
    unsigned long long result = 0;
    for (; i < text.length(); ++i) {
        wxUint32 ch = text[i].GetValue();
        if (ch < '0' || ch > '9') return false;
        unsigned digit = ch - '0';
        // Overflow check before multiplying. Example with max 4294967295: result 429496729 and
        // digit 6 give (4294967295-6)/10 = 429496728, which is smaller, so the text is refused;
        // digit 5 gives 429496729 and 4294967295 is accepted.
        if (result > (max - digit) / 10) return false;
        result = result * 10 + digit;
    }
    *value = result;
    return true;
}
}  // namespace

CommandContext::CommandContext(CommandHost* host, bool isService, CommandOutcomes& outcomes)
    : host(host), settings(host ? &host->commandSettings() : nullptr), isService(isService), outcomes(outcomes) {}

bool CommandContext::determineQualifiedAddress(const wxString& text, uint32_t* address, uint16_t* connectionId) const {
    unsigned long long number = 0;
    // The split is at the last '.', so a hostname that contains dots stays whole.
    int dot = text.Find('.', true);
    if (dot != wxNOT_FOUND) {
        if (!parseUnsigned(text.Mid(dot + 1), UINT32_MAX, &number)) return false;
        // Without a host the id is -1, so the hostname form is always refused.
        int id = host ? host->getConnectionIdFromHostname(text.Left(dot)) : -1;
        if (id < 0 || id > UINT16_MAX) return false;
        *address = static_cast<uint32_t>(number);
        *connectionId = static_cast<uint16_t>(id);
        return true;
    }
    // Example: 4294967301 (2^32+5) gives address 5 and connection id 1; bits above 47 are dropped.
    if (!parseUnsigned(text, ULLONG_MAX, &number)) return false;
    *address = static_cast<uint32_t>(number & 0xffffffffULL);
    *connectionId = static_cast<uint16_t>((number >> 32) & 0xffffULL);
    return true;
}

bool CommandContext::settingOn(const wxString& key, bool defaultValue) const {
    return settings ? settings->configReadBool(key, defaultValue) : defaultValue;
}

// Without settings, auto-find counts as on.
bool CommandContext::autoFindDefault() const { return settings ? settings->flags.autoFind.load() : true; }

wxString CommandContext::manualHubsSetting() const {
    return settings ? settings->configReadString("/Settings/ManualHubs", wxString()) : wxString();
}

namespace CommandArguments {

wxString trimmed(const wxString& text) {
    wxString copy = text;
    return copy.Trim(true).Trim(false);
}

// Example: "a:b:7" gives host "a:b" and a port read from "7" by IPCRequest::leadingNumber.
void splitAtLastColon(const wxString& text, bool wholeIsHost, int noColonPort, wxString* host, long long* port) {
    int colon = text.Find(':', true);
    if (colon == wxNOT_FOUND) {
        *host = wholeIsHost ? text : wxString();
        *port = noColonPort >= 0 ? noColonPort : IPCRequest::leadingNumber(text);
        return;
    }
    *host = text.Left(colon);
    *port = IPCRequest::leadingNumber(text.Mid(colon + 1));
}

// Example: 3000000000 becomes INT32_MAX rather than wrapping when cast.
int clampToInt(long long value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int>(value);
}

}  // namespace CommandArguments

// Trusted origins bypass the budget entirely. Otherwise the count of lines that admit() reports as
// held back is logged as a warning before the answer is returned.
bool CommandContext::mayLog(const RequestOrigin& origin) const {
    if (origin.trusted()) return true;
    size_t heldBack = 0;
    const bool allowed = otherUsersLines.admit(PeerLineBudget::Clock::now(), &heldBack);
    if (heldBack > 0)
        wxLogWarning("IPC Server: %zu more log lines caused by requests of other local users were left out", heldBack);
    return allowed;
}
