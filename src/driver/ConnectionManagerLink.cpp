/*
 * Passes the bridge's server requests to the connection manager that the application holds,
 * fetched again on each call. With no application or no manager at that moment, each call returns
 * false and nothing is sent or written.
 */
#include "driver/ConnectionManagerLink.h"

#include "core/Application.h"
#include "link/ConnectionManager.h"

bool ConnectionManagerLink::findConnectionAndTx(uint16_t connectionId, MSG_HEADER* message) {
    ConnectionManager* manager = application ? application->connectionManager : nullptr;
    return manager && manager->findConnectionAndTx(connectionId, message);
}

bool ConnectionManagerLink::findConnectionServerVersion(uint16_t connectionId, uint8_t* major, uint8_t* minor,
                                                        uint8_t* revision) {
    ConnectionManager* manager = application ? application->connectionManager : nullptr;
    return manager && manager->findConnectionServerVersion(connectionId, major, minor, revision);
}
