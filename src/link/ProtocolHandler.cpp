#include "link/ProtocolHandler.h"

#include "link/ClientRequestBuilder.h"
#include "link/ConnectionPeer.h"

ProtocolHandler::ProtocolHandler(Connection* connection, DriverSinkSlot* driverSlot)
    : ProtocolHandler(std::make_unique<ConnectionPeer>(connection), nullptr, driverSlot, DropBudget::serverLink) {}

ProtocolHandler::ProtocolHandler(ProtocolPeer* peer, DriverSinkSlot* driverSlot, const DropBudget::Limits& drops)
    : ProtocolHandler(nullptr, peer, driverSlot, drops) {}

ProtocolHandler::ProtocolHandler(std::unique_ptr<ProtocolPeer> ownedPeer, ProtocolPeer* peer, DriverSinkSlot* driverSlot,
                                 const DropBudget::Limits& drops)
    : ownedPeer_(std::move(ownedPeer)),
      peer_(ownedPeer_ ? ownedPeer_.get() : peer),
      police_(peer_, drops),
      requests_(peer_, driverSlot),
      handlers_(peer_, driverSlot, police_, requests_),
      receiver_(peer_, police_, handlers_) {
    requests_.post(ClientRequestBuilder::generateUSBEnumMsg());
    receiver_.start();
}

ProtocolHandler::~ProtocolHandler() {
    police_.stopPosting();
    stop();
    receiver_.join();
    police_.sayHeldBack();
    // Then the receiver frees what is still queued, and the police, destroyed last of the parts, hands what
    // still waits for the main thread to the application's queue, ahead of anything posted later (the closed
    // state).
}

void ProtocolHandler::stop() { receiver_.stop(); }

bool ProtocolHandler::waitForShutdown(std::chrono::milliseconds timeout) {
    if (!receiver_.waitForShutdown(timeout)) return false;
    police_.sayHeldBack();
    return true;
}
