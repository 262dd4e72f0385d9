// ConfigKeyGuard: decides which configuration keys a command-interface request may read or write.
//
// The Events section holds client hook commands (shell commands run by the client) and
// "/General/PresavedPasswords" the saved device passwords. Neither may be read or written by a requester
// that is not root or the client's own user. The settings of trust and identity may be read by anyone but
// written only by those: the TLS CA file, client certificates and TLS port list ("/General/SSLCAFile",
// "/Transport/SSLCAFile", "/General/SSLClientCert", "/General/SSLPort") and the rendezvous service and
// identity ("/Transport/NexlumeHostname", "/Transport/NexlumePort", "/Transport/NexlumeId"); the
// rendezvous PIN ("/Transport/NexlumePin") is a secret, protected for reading too. Keys are first normalised the way
// the configuration file resolves them ("." and empty parts dropped, ".." climbs one group, never above
// the root; compared without regard to case), so no spelling of a key reaches a protected one unseen.
// Stateless; any thread; no I/O.
#pragma once

#include <wx/event.h>
#include <wx/string.h>

#include "ipc/RequestOrigin.h"

class ConfigKeyGuard {
public:
    enum class Access { Read, Write };

    // The absolute form of `key` ("/Group/Entry"); false when the key names nothing (empty after
    // normalising) or holds a control character, which the file format cannot store safely.
    static bool normalise(const wxString& key, wxString* normalised);
    // True when `normalisedKey` may only be reached by a trusted requester for `access`.
    static bool isProtected(const wxString& normalisedKey, Access access);
    // The refusal text for `key` from `origin`, or empty when the access is allowed. `normalised`
    // receives the key to use.
    static wxString check(const wxString& key, Access access, const RequestOrigin& origin, wxString* normalised);
    // True when `command` is a configuration command whose key is protected for its access, a custom
    // event that installs or removes a client hook, or a serialized event that does either or sends a
    // custom command (to the kernel driver or to the client), so that a sender has to use the local socket
    // (whose peer the server can identify).
    static bool needsPeerCredentials(const wxString& command);
    // The refusal text for a serialized event from `origin` (a client hook change, or a custom command:
    // "DRIVER,..." for the kernel driver, "USER,..." for the client's own switches such as the tracing of
    // every driver message), or empty when it is allowed.
    static wxString checkSerializedEvent(const wxThreadEvent& event, const RequestOrigin& origin);
    // True when a custom event text installs or removes a client hook (a shell command of the client).
    static bool isClientHookChange(const wxString& customEventText);
    // The refusal text for a client hook change from `origin`, or empty when it is allowed.
    static wxString checkClientHookChange(const wxString& customEventText, const RequestOrigin& origin);

    static const char* const refusedFromUnknownPeer;  // pipes: the peer cannot be identified
    static const char* const refusedForPeer;          // socket: another user
    static const char* const invalidKey;
    static const char* const hookChangeRefusedFromUnknownPeer;
    static const char* const hookChangeRefusedForPeer;
    static const char* const customCommandRefusedFromUnknownPeer;
    static const char* const customCommandRefusedForPeer;
};
