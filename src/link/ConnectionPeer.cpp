/*
 * Forwards each ProtocolPeer call to the Connection it wraps. Sends go through tx(), and the
 * identity is assembled field by field from the connection's getters. Comparisons, configuration
 * records, keep-alives, close requests and room notices are passed straight on.
 */
#include "link/ConnectionPeer.h"

#include "foundation/PeerLog.h"
#include "link/Connection.h"
#include "link/ConnectionSender.h"

void ConnectionPeer::send(MessagePtr message) {
    // A false tx() means the message was not queued. It is only logged, because the message was
    // already moved in and send() gives its caller no result.
    if (!connection_->tx(std::move(message)))
        PeerLog::error("(ProtocolHandler) connection %u: request dropped, the connection does not send any more",
                   unsigned(connection_->connectionId));
}

// The connection's sender is handed out as a shared pointer, so a holder can keep it after this
// peer is gone.
std::shared_ptr<LinkSender> ConnectionPeer::sender() const { return connection_->sender(); }

uint16_t ConnectionPeer::connectionId() const { return connection_->connectionId; }

PeerIdentity ConnectionPeer::identity() const {
    PeerIdentity identity;
    identity.connectionId = connection_->connectionId;
    identity.serverSerial = connection_->getServerSerial();
    identity.serverName = connection_->getServerName();
    identity.serverInterfaceName = connection_->getInterfaceName();
    connection_->copyUUID(identity.uuid.data());
    identity.host = connection_->getHost();
    identity.port = connection_->getPort();
    connection_->getServerVersion(&identity.serverMajor, &identity.serverMinor, &identity.serverRevision);
    identity.uasSupported = connection_->isUasSupported();
    return identity;
}

bool ConnectionPeer::isSameServerSerial(const wxString& serial) const { return connection_->isSameServerSerial(serial); }

bool ConnectionPeer::isSameHostnamePort(const wxString& name, int port) const {
    return connection_->isSameHostnamePort(name, port);
}

void ConnectionPeer::takeServerConfig(const ServerConfigChangedEvent& change) { connection_->takeServerConfig(change); }

void ConnectionPeer::requestClose() { connection_->requestClose(); }

void ConnectionPeer::takeKeepAlive(MessagePtr message) { connection_->takeKeepAlive(std::move(message)); }

void ConnectionPeer::handlerHasRoom() { connection_->handlerHasRoom(); }
