// ConnectionSender: the LinkSender of one Connection. The connection makes it, names its server version
// once the login is answered, and detaches it before it goes away; a send counts itself in for its length,
// so detach() returns only once no send is inside the connection, and every later send is refused.
//
// Ownership: shared by the connection and the senders (the driver bridge); the connection is not owned.
// Threading: trySend/serverVersion/gone from any thread; setServerVersion from the connection's receive
// thread; detach() once, from the thread that deletes the connection (it waits for the sends inside,
// which return at once when the connection's transmit side has ended).
#pragma once

#include <atomic>

#include "foundation/EntryGate.h"
#include "link/LinkSender.h"

class Connection;

class ConnectionSender : public LinkSender {
public:
    explicit ConnectionSender(Connection* connection) : connection_(connection) {}

    Result trySend(MessagePtr&& message, std::chrono::milliseconds roomWait) override;
    bool send(MessagePtr message) override;
    bool serverVersion(uint32_t* version) override;
    bool gone() const override { return gate_.closed(); }

    void setServerVersion(uint32_t version) { version_.store(version); }
    // Refuses later sends and waits until no send is inside the connection.
    void detach();

private:
    Connection* const connection_;  // used only by a send counted in by gate_
    std::atomic<uint32_t> version_{0};
    EntryGate gate_;  // closed by detach()
};
