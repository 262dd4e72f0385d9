// ConnectionPeer: the ProtocolPeer of a real Connection: sends through Connection::tx, reads the
// connection's identity through its locked getters and hands configuration records and the close request
// to that connection.
// Ownership: built and owned by the ProtocolHandler of the connection; the connection outlives it.
// Threading: any thread (every Connection getter used takes the connection's own lock).
#pragma once

#include "link/ProtocolPeer.h"

class Connection;

class ConnectionPeer : public ProtocolPeer {
public:
    explicit ConnectionPeer(Connection* connection) : connection_(connection) {}

    void send(MessagePtr message) override;
    std::shared_ptr<LinkSender> sender() const override;
    uint16_t connectionId() const override;
    PeerIdentity identity() const override;
    bool isSameServerSerial(const wxString& serial) const override;
    bool isSameHostnamePort(const wxString& name, int port) const override;
    void takeServerConfig(const ServerConfigChangedEvent& change) override;
    void requestClose() override;
    void takeKeepAlive(MessagePtr message) override;
    void handlerHasRoom() override;

private:
    Connection* connection_;  // not owned
};
