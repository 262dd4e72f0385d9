#include "app/ConnectionManagerLink.h"

#include "core/ConnectionManager.h"
#include "link/ConnectionSender.h"

bool ConnectionManagerLink::findConnectionAndTx(uint16_t connectionId, MSG_HEADER* message) {
    return manager && manager->findConnectionAndTx(connectionId, message);
}

bool ConnectionManagerLink::findConnectionServerVersion(uint16_t connectionId, uint8_t* major, uint8_t* minor,
                                                        uint8_t* revision) {
    return manager && manager->findConnectionServerVersion(connectionId, major, minor, revision);
}

DriverServerLink::TrySend ConnectionManagerLink::findConnectionAndTrySend(uint16_t connectionId, MSG_HEADER* message,
                                                                          std::chrono::milliseconds roomWait) {
    Connection::DataSend result = Connection::DataSend::Taken;
    if (!manager || !manager->findConnectionAndTrySend(connectionId, message, roomWait, &result))
        return TrySend::NoConnection;
    return result == Connection::DataSend::NoRoom ? TrySend::NoRoom : TrySend::Taken;
}

std::shared_ptr<LinkSender> ConnectionManagerLink::senderFor(uint16_t connectionId) {
    if (!manager) return nullptr;
    return manager->senderFor(connectionId);
}
