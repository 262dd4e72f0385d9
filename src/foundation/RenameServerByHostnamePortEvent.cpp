#include "RenameServerByHostnamePortEvent.h"

RenameServerByHostnamePortEvent::RenameServerByHostnamePortEvent(const wxString& hostname, int64_t port,
                                                                 const wxString& serverName)
    : hostname(hostname), port(port), serverName(serverName) {}

RenameServerByHostnamePortEvent::RenameServerByHostnamePortEvent(const RenameServerByHostnamePortEvent& other)
    : wxObject() {
    copyIn(other);
}

RenameServerByHostnamePortEvent& RenameServerByHostnamePortEvent::operator=(
    const RenameServerByHostnamePortEvent& other) {
    copyIn(other);
    return *this;
}

void RenameServerByHostnamePortEvent::copyIn(const RenameServerByHostnamePortEvent& other) {
    hostname = other.hostname;
    port = other.port;
    serverName = other.serverName;
}
