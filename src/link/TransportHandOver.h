// TransportHandOver: one connected transport on its way from the lookup service that found it to the
// connection manager (EVT_LOOKUP_STATE_CHANGE). It owns the transport until take() moves it out; when nobody takes it
// (the event is dropped, e.g. at exit), the hand-over deletes it with itself, which closes its socket.
// Move-only: the event's copies share one hand-over through LookupStateChangePayload::transport.
// Threading: made by the sender, which does not touch it after posting; take() on the main thread.
#pragma once

#include <memory>
#include <utility>

#include "link/Transport.h"

class TransportHandOver {
public:
    explicit TransportHandOver(std::unique_ptr<Transport> transport) : transport_(std::move(transport)) {}
    TransportHandOver(TransportHandOver&&) = default;
    TransportHandOver& operator=(TransportHandOver&&) = default;
    TransportHandOver(const TransportHandOver&) = delete;
    TransportHandOver& operator=(const TransportHandOver&) = delete;

    // The transport, now the caller's; null when it was taken already.
    std::unique_ptr<Transport> take() { return std::move(transport_); }

private:
    std::unique_ptr<Transport> transport_;
};
