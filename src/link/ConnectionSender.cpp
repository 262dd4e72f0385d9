/*
 * Wraps every call into the connection between gate_.enter() and gate_.leave(); a refused entry
 * yields Gone or false instead.
 */
#include "link/ConnectionSender.h"

#include "link/Connection.h"

LinkSender::Result ConnectionSender::trySend(MessagePtr&& message, std::chrono::milliseconds roomWait) {
    if (!gate_.enter()) return Result::Gone;
    const Connection::DataSend sent = connection_->trySendData(std::move(message), roomWait);
    gate_.leave();
    // Every result other than NoRoom counts as Taken.
    return sent == Connection::DataSend::NoRoom ? Result::NoRoom : Result::Taken;
}

bool ConnectionSender::send(MessagePtr message) {
    if (!gate_.enter()) return false;
    const bool queued = connection_->tx(std::move(message));
    gate_.leave();
    return queued;
}

bool ConnectionSender::serverVersion(uint32_t* version) {
    // Once detached, the version is not reported, even if it was set.
    if (gone()) return false;
    *version = version_.load();
    return true;
}

void ConnectionSender::detach() { gate_.closeAndWait(); }
