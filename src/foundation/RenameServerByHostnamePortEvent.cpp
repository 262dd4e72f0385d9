/*
 * Builds the rename request by copying the host, port and new server name into its fields.
 */
#include "RenameServerByHostnamePortEvent.h"

RenameServerByHostnamePortEvent::RenameServerByHostnamePortEvent(const wxString& hostname, int64_t port,
                                                                 const wxString& serverName)
    : hostname(hostname), port(port), serverName(serverName) {}

