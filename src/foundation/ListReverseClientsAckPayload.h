// ListReverseClientsAckPayload: a server's reverse-client list. EVT_LIST_REVERSE_CLIENTS_ACK.
// A value record: the sender fills it, the event carries a copy, each receiver copies it out. The list (up to
// a megabyte of text) is kept once, as UTF-8, and shared by every copy (nobody changes it once made): a
// large list crosses the bus, its receivers and the command that waits for it at the cost of a pointer each,
// and goes out to that command's asker as the bytes it is; list() makes the text for those who show it.
// No locks; the shared list is only read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <wx/object.h>
#include <wx/string.h>

class ListReverseClientsAckPayload : public wxObject {
public:
    ListReverseClientsAckPayload() = default;
    ListReverseClientsAckPayload(const wxString& serverSerial, const wxString& list);
    // The list as UTF-8 bytes, shared (null: empty).
    ListReverseClientsAckPayload(const wxString& serverSerial, std::shared_ptr<const std::string> listUtf8);

    // The list as text (made anew at each call).
    wxString list() const;
    // The list as UTF-8 bytes, shared (never null).
    std::shared_ptr<const std::string> listUtf8() const;

    wxString serverSerial;  // serial of the answering server

private:
    std::shared_ptr<const std::string> listUtf8_;  // null: empty
};
