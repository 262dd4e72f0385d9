#include "link/ConnectionSender.h"

#include "link/Connection.h"

// Sequentially consistent on both sides: a send that saw the connection is counted before detach() looks
// at the count, and detach() cleared the connection before it looked.
Connection* ConnectionSender::enter() {
    inside_.fetch_add(1);
    Connection* connection = connection_.load();
    if (!connection) leave();
    return connection;
}

void ConnectionSender::leave() {
    if (inside_.fetch_sub(1) != 1 || !detaching_.load()) return;
    std::lock_guard<std::mutex> lock(leftMutex_);
    left_.notify_all();
}

LinkSender::Result ConnectionSender::trySend(MSG_HEADER* message, std::chrono::milliseconds roomWait) {
    Connection* connection = enter();
    if (!connection) return Result::Gone;
    const Connection::DataSend sent = connection->trySendData(message, roomWait);
    leave();
    return sent == Connection::DataSend::NoRoom ? Result::NoRoom : Result::Taken;
}

bool ConnectionSender::send(MSG_HEADER* message) {
    Connection* connection = enter();
    if (!connection) {
        Message::release(message);
        return false;
    }
    const bool queued = connection->tx(message);
    leave();
    return queued;
}

bool ConnectionSender::serverVersion(uint32_t* version) {
    if (gone()) return false;
    *version = version_.load();
    return true;
}

void ConnectionSender::detach() {
    detaching_.store(true);
    connection_.store(nullptr);
    std::unique_lock<std::mutex> lock(leftMutex_);
    left_.wait(lock, [this] { return inside_.load() == 0; });
}
