#include "ListReverseClientsAckPayload.h"

ListReverseClientsAckPayload::ListReverseClientsAckPayload(const wxString& serverSerial, const wxString& list)
    : serverSerial(serverSerial), list(list) {}

ListReverseClientsAckPayload::ListReverseClientsAckPayload(const ListReverseClientsAckPayload& other) : wxObject() {
    copyIn(other);
}

ListReverseClientsAckPayload& ListReverseClientsAckPayload::operator=(const ListReverseClientsAckPayload& other) {
    copyIn(other);
    return *this;
}

void ListReverseClientsAckPayload::copyIn(const ListReverseClientsAckPayload& other) {
    serverSerial = other.serverSerial;
    list = other.list;
}
