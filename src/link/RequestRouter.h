// RequestRouter: the one binding of the client's per-connection requests (use, stop using, rename, nickname,
// hooks, port power and claims, administration, ignore lists, reverse clients, time in use, device
// passwords, the rendezvous switch).
//
// For each request event it finds the addressed protocol handler among those its owner offers (by
// connection id; by the serial the server reports; by host name and port) and calls that handler's
// request method. Requests addressed by serial or by host and port reach every handler that matches.
// The event goes on to older bindings, except that unignore, list ignored devices, time in use, device
// password and list reverse clients end with the handler that took them (a request that no handler
// takes goes on).
//
// Ownership: owned by the connection manager (or a test); it binds in its constructor and unbinds in its
// destructor. `targets` is called on each request: it returns the protocol handlers that take requests
// now, each valid until the router's handler returns (the owner creates and deletes handlers on the main
// thread, or keeps them out of the list once their close is requested).
// Threading: main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <wx/event.h>

#include "foundation/EventBus.h"

class ProtocolHandler;

class RequestRouter : public wxEvtHandler {
public:
    using Targets = std::function<std::vector<ProtocolHandler*>()>;

    explicit RequestRouter(Targets targets);
    RequestRouter(const RequestRouter&) = delete;
    RequestRouter& operator=(const RequestRouter&) = delete;

private:
    // A request that names its connection by id (the payload's connectionId); `EndsHere`: the event stops
    // at the handler that took it.
    template <int Id, void (ProtocolHandler::*Request)(const Bus::PayloadOf<Id>&), bool EndsHere>
    void toConnection(wxThreadEvent& event);
    // A request that names its server by serial (the payload's serverSerial): every match takes it.
    template <int Id, void (ProtocolHandler::*Request)(const Bus::PayloadOf<Id>&)>
    void toServerSerial(wxThreadEvent& event);
    void serverAdminRequest(wxThreadEvent& event);
    void renameByHostnamePort(wxThreadEvent& event);
    void listReverseClients(wxThreadEvent& event);

    ProtocolHandler* withId(int64_t connectionId) const;

    Targets targets_;
    Bus::Subscriptions subscriptions_;  // every binding of this object; unbinds itself last
};
