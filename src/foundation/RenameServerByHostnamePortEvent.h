// RenameServerByHostnamePortEvent: renames the server at a host and port (command interface).
// EVT_PERFORM_RENAME_SERVER_BY_HOSTNAME_PORT. A value record: the sender fills it, the event carries a copy, each
// receiver copies it out. No locks; each copy is used by one thread only.
#pragma once

#include <cstdint>

#include <wx/object.h>
#include <wx/string.h>

class RenameServerByHostnamePortEvent : public wxObject {
public:
    RenameServerByHostnamePortEvent() = default;
    RenameServerByHostnamePortEvent(const wxString& hostname, int64_t port, const wxString& serverName);


    wxString hostname;    // host name or address of the server to rename
    int64_t port = 0;     // its port
    wxString serverName;  // the new name
};
