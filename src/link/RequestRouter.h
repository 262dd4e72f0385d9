// RequestRouter: the one binding of the client's per-connection requests (use, stop using, rename, nickname,
// hooks, port power and claims, administration, ignore lists, reverse clients, time in use, device
// passwords, the rendezvous switch), and the one table of them: each row names the request's event, how
// the request names its connection, and either the message that goes to the server (built by
// ClientRequestBuilder from the request) or the protocol handler's method for the few requests that need
// the handler's own state. A new server request is one row of the table (RequestRouter.cpp).
//
// For each request event it finds the addressed protocol handlers among those its owner offers and sends
// each the request's message (or calls its method):
//   Connection        the payload's connectionId (the event's integer for the administration request);
//   Serial            every handler whose server reports the payload's serverSerial (case-sensitive);
//   FirstSerial       the first handler whose server reports the serial in the payload's text;
//   HostnamePort      every handler whose server has the payload's host name (ignoring case) and port.
// The event goes on to older bindings, except where the row says that it ends with the handler that took
// it (a request that no handler takes goes on).
//
// Ownership: owned by the connection manager (or a test); it binds in its constructor and unbinds in its
// destructor. `targets` is called on each request: it returns the protocol handlers that take requests
// now, each valid until the router's handler returns (the owner creates and deletes handlers on the main
// thread, or keeps them out of the list once their close is requested).
// Threading: main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <type_traits>
#include <vector>

#include <wx/event.h>

#include "foundation/EventBus.h"
#include "link/Message.h"

class ProtocolHandler;

class RequestRouter : public wxEvtHandler {
public:
    using Targets = std::function<std::vector<ProtocolHandler*>()>;

    explicit RequestRouter(Targets targets);
    RequestRouter(const RequestRouter&) = delete;
    RequestRouter& operator=(const RequestRouter&) = delete;

private:
    enum class By { Connection, Serial, FirstSerial, HostnamePort };
    enum class Then { GoesOn, EndsHere };
    // What the request carries to the handler: its record, or nothing for a request whose event carries only
    // the connection's id.
    template <int Id>
    using Request = std::conditional_t<Bus::carriesRecord<Id>(), Bus::PayloadOf<Id>, NumberPayload>;
    template <int Id> using Build = MessagePtr (*)(const Request<Id>&);
    template <int Id> using Method = void (ProtocolHandler::*)(const Request<Id>&);

    // One row: the event Id, sent as the message `build` makes (one for each handler that takes it).
    template <int Id, By Address, Then After = Then::GoesOn>
    void row(Build<Id> build);
    // One row: the event Id, handed to the handler's `method`.
    template <int Id, By Address, Then After = Then::GoesOn>
    void row(Method<Id> method);
    // Binds the event Id to `act`, which is called with the request for each handler that takes it.
    template <int Id, By Address, Then After>
    void bindRow(std::function<void(ProtocolHandler*, const Request<Id>&)> act);
    // The handlers that take `request` under `Address` (at most one for Connection and FirstSerial).
    template <int Id, By Address>
    std::vector<ProtocolHandler*> takers(const wxThreadEvent& event, const Request<Id>& request) const;
    // The bus handler of every row.
    void routed(wxThreadEvent& event);

    ProtocolHandler* withId(int64_t connectionId) const;

    Targets targets_;
    std::map<int, std::function<void(wxThreadEvent&)>> rows_;  // by event id
    Bus::Subscriptions subscriptions_;  // every binding of this object; unbinds itself last
};
