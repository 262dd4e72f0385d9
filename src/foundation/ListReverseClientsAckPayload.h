// ListReverseClientsAckPayload: a server's reverse-client list. EVT_LIST_REVERSE_CLIENTS_ACK.
// A value record: the sender fills it, the event carries a copy, each receiver copies it out.
// No locks; each copy is used by one thread only.
#pragma once

#include <cstdint>

#include <wx/object.h>
#include <wx/string.h>

class ListReverseClientsAckPayload : public wxObject {
public:
    ListReverseClientsAckPayload() = default;
    ListReverseClientsAckPayload(const wxString& serverSerial, const wxString& list);


    wxString serverSerial;  // serial of the answering server
    wxString list;          // the list, decoded as UTF-8
};
