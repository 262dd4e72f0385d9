// ConfigQuota: how much a requester other than root or the client's own user may store through the
// configuration commands ("CONFIG_WRITE_STRING", "CONFIG_WRITE_BOOL", "CONFIG_WRITE_INT"). Every pipe request
// counts as such a requester (the pipes cannot tell who sends). Such a requester may write a key name of at
// most maxKeyBytes and a value of at most maxValueBytes, add a key only while the configuration holds fewer
// than maxEntries, and make the configuration grow only while it stays within maxTotalBytes (the bytes of
// every entry's full name and value). Root and the client's own user are held to none of these, so what
// others stored never stops the owner's own writes; a write that does not grow the configuration (a value
// changed for one no longer) is never refused for its size.
// Requests that have the client store their text through its own rules (serialized events, the manual server
// list, nicknames, custom events) are held to the same whole (checkStoringRequest).
// Stateless; main thread (the configuration count it asks for takes the configuration's lock).
#pragma once

#include <cstddef>

#include <wx/string.h>

#include "ipc/IPCRequest.h"
#include "ipc/RequestOrigin.h"

class Application;

class ConfigQuota {
public:
    static constexpr size_t maxKeyBytes = 256;
    static constexpr size_t maxValueBytes = 8192;
    static constexpr size_t maxEntries = 2048;
    static constexpr size_t maxTotalBytes = 512 * 1024;

    // The refusal for storing `value` at `key` (normalised, "/Group/Entry") for `origin`, or empty when it
    // may be stored. `settings` may be null (no client: nothing is stored, nothing refused); one that cannot
    // count its entries (Application::configUsage) is held to the name and value limits only.
    static wxString check(Application* settings, const wxString& key, const wxString& value,
                          const RequestOrigin& origin);
    // The refusal for a request of another requester than root or the client's own user that may have the
    // client store its text through the client's own rules ("EVT" with any record but a bare device
    // address, "MANUAL HUB ADD", "DEVICE RENAME", "CUSTOM EVENT"), or empty: such a request may hold at most
    // maxStoringRequestBytes and is refused while the configuration holds maxEntries settings or
    // maxTotalBytes, as the configuration commands are; so those too cannot grow it without bound.
    static wxString checkStoringRequest(Application* settings, const IPCRequest& request);
    static constexpr size_t maxStoringRequestBytes = maxValueBytes + 1024;

    static const wxString keyTooLong;
    static const wxString valueTooLong;
    static const wxString requestTooLong;
    static const wxString tooManyEntries;
    static const wxString tooLarge;
};
