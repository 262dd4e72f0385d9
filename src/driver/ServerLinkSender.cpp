/*
 * A LinkSender that looks up its connection id in the server link on every call and maps the
 * link's answers onto LinkSender results.
 */
#include "driver/ServerLinkSender.h"

#include "driver/DriverServerLink.h"

LinkSender::Result ServerLinkSender::trySend(MSG_HEADER* message, std::chrono::milliseconds roomWait) {
    switch (link_->findConnectionAndTrySend(connectionId_, message, roomWait)) {
        case DriverServerLink::TrySend::Taken:
            return Result::Taken;
        case DriverServerLink::TrySend::NoRoom:
            return Result::NoRoom;
        case DriverServerLink::TrySend::NoConnection:
            break;
    }
    // NoConnection gives Gone.
    return Result::Gone;
}

bool ServerLinkSender::send(MSG_HEADER* message) {
    if (link_->findConnectionAndTx(connectionId_, message)) return true;
    // A message the link did not take is released here.
    Message::release(message);
    return false;
}

bool ServerLinkSender::serverVersion(uint32_t* version) {
    uint8_t major = 0, minor = 0, revision = 0;
    if (!link_->findConnectionServerVersion(connectionId_, &major, &minor, &revision)) return false;
    *version = versionNumber(major, minor, revision);
    return true;
}
