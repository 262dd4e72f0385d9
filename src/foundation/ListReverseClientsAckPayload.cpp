#include "ListReverseClientsAckPayload.h"

ListReverseClientsAckPayload::ListReverseClientsAckPayload(const wxString& serverSerial, const wxString& list)
    : serverSerial(serverSerial), list(list) {}

