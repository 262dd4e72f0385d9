// ProtocolPeer: what a ProtocolHandler needs of the server connection it serves: a way to send, the
// connection's identity, its two address filters, and the two calls the handler makes to its connection
// (the server's configuration record, the close, a keep-alive message). The connection's adapter (ConnectionPeer) implements
// it; tests implement it with a recording stand-in.
// Threading: every operation may be called from the main thread and from the handler's receive thread.
#pragma once

#include <cstdint>
#include <memory>

#include <wx/string.h>

#include "link/LinkSender.h"
#include "link/Message.h"
#include "link/PeerIdentity.h"

class ServerConfigChangedEvent;

class ProtocolPeer {
public:
    virtual ~ProtocolPeer() = default;

    // Queues `message` for the server; ownership passes in every case.
    virtual void send(MessagePtr message) = 0;
    // The connection's sender, safe to keep and use after the peer is gone; null when the peer has none.
    virtual std::shared_ptr<LinkSender> sender() const { return nullptr; }
    // The connection's id (1..65535).
    virtual uint16_t connectionId() const = 0;
    // A snapshot of the connection's identity now.
    virtual PeerIdentity identity() const = 0;
    // The server's serial equals `serial` exactly.
    virtual bool isSameServerSerial(const wxString& serial) const = 0;
    // The server is known by `name` (its own host name, its address or the transport's host) and `port`.
    virtual bool isSameHostnamePort(const wxString& name, int port) const = 0;
    // The server sent a new configuration record (name, rendezvous fields) for this connection.
    virtual void takeServerConfig(const ServerConfigChangedEvent& change) = 0;
    // Asks for the connection's close (the handler cannot keep up with the server).
    virtual void requestClose() = 0;
    // A ping or ping answer of the server that the handler decoded (it came in a frame left encoded): the
    // connection takes it as it takes those it reads itself. Ownership passes.
    virtual void takeKeepAlive(MessagePtr) {}
    // The handler's queue has room again after a reader that must not wait was refused (on the handler's
    // receive thread): the reader may go on.
    virtual void handlerHasRoom() {}
};
