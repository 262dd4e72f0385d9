/*
 * Holds a server's reverse-client list as UTF-8 bytes behind one shared pointer, so each copy of
 * the record costs a pointer; the text constructor converts once, and list() decodes anew at every
 * call.
 */
#include "ListReverseClientsAckPayload.h"

#include <utility>

ListReverseClientsAckPayload::ListReverseClientsAckPayload(const wxString& serverSerial, const wxString& list)
    : serverSerial(serverSerial), listUtf8_(std::make_shared<const std::string>(list.utf8_string())) {}

ListReverseClientsAckPayload::ListReverseClientsAckPayload(const wxString& serverSerial,
                                                           std::shared_ptr<const std::string> listUtf8)
    : serverSerial(serverSerial), listUtf8_(std::move(listUtf8)) {}

wxString ListReverseClientsAckPayload::list() const {
    return listUtf8_ ? wxString::FromUTF8(listUtf8_->data(), listUtf8_->size()) : wxString();
}

std::shared_ptr<const std::string> ListReverseClientsAckPayload::listUtf8() const {
    // A null list yields a fresh empty string, so callers never have to check for null.
    return listUtf8_ ? listUtf8_ : std::make_shared<const std::string>();
}
