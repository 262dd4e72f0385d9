#include "app/ConnectionManagerLink.h"

#include "core/ConnectionManager.h"

bool ConnectionManagerLink::findConnectionAndTx(uint16_t connectionId, MSG_HEADER* message) {
    return manager && manager->findConnectionAndTx(connectionId, message);
}

bool ConnectionManagerLink::findConnectionServerVersion(uint16_t connectionId, uint8_t* major, uint8_t* minor,
                                                        uint8_t* revision) {
    return manager && manager->findConnectionServerVersion(connectionId, major, minor, revision);
}
