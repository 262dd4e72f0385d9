// CommandContext: what the command handlers share: the running client (CommandHost) and its settings,
// whether the client runs as the service, the outcomes that commands wait for, the answers every group
// gives, and the readers of the arguments that several commands take (device addresses, settings).
//
// Ownership: owned by the IPCServer, which outlives every handler group; `host` is not owned and may be null
// in tests (the commands that need the client then answer empty or "OK").
// Threading: main thread only, except what CommandOutcomes and mayLog() allow.
#pragma once

#include <cstdint>

#include <wx/string.h>

#include "foundation/PeerLineBudget.h"
#include "ipc/RequestOrigin.h"

class Application;
class CommandHost;
class CommandOutcomes;

namespace CommandAnswers {
constexpr const char* shuttingDown = "ERROR: shutting down";
constexpr const char* noAnswer = "ERROR: no answer";
constexpr const char* invalidAddress = "ERROR: Invalid address";
constexpr const char* invalidAddressLower = "ERROR: invalid address";
constexpr const char* notSaved = "ERROR: the configuration could not be saved (the log says why)";
constexpr const char* specifyReverse = "ERROR: Specify <server serial>,<client[:port]>";
}  // namespace CommandAnswers

struct CommandContext {
    CommandContext(CommandHost* host, bool isService, CommandOutcomes& outcomes);

    // Reads a device address: "<server hostname>.<decimal address>" (split at the last '.'; the hostname
    // must name a live server) or one decimal 64-bit number (low 32 bits the address, the next 16 the
    // connection id). False when the text is neither.
    bool determineQualifiedAddress(const wxString& text, uint32_t* address, uint16_t* connectionId) const;
    // A stored switch, or `defaultValue` when it is not stored or there is no client.
    bool settingOn(const wxString& key, bool defaultValue) const;
    // The default of "/General/AutoFind": the program's own start flag.
    bool autoFindDefault() const;
    wxString manualHubsSetting() const;
    // Any thread: whether a log line caused by a request of `origin` may be written now. Root's and the
    // client's own user's always may; the lines of every other sender (the pipes too) share one budget of
    // about one a second (after a first burst), so a flood of requests cannot flood the log. The count of
    // lines left out is logged with the next one that passes.
    bool mayLog(const RequestOrigin& origin) const;

    CommandHost* const host;      // not owned; may be null
    Application* const settings;  // the host's settings; null without a host
    const bool isService;
    CommandOutcomes& outcomes;
    mutable PeerLineBudget otherUsersLines;  // locked: any thread
};

// The readers of command arguments that several handler groups share.
namespace CommandArguments {
// The text without blanks at either end.
wxString trimmed(const wxString& text);
// Splits "host:port" at its last ':'; without one, host is the whole text when `wholeIsHost` (else empty)
// and the port is `noColonPort` when that is >= 0, else read from the whole text.
void splitAtLastColon(const wxString& text, bool wholeIsHost, int noColonPort, wxString* host, long long* port);
int clampToInt(long long value);
}  // namespace CommandArguments
