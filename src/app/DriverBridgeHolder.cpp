#include "app/DriverBridgeHolder.h"

#include <wx/log.h>

#include "driver/ClientDriver.h"
#include "driver/OSXClientDriver.h"
#include "foundation/Application.h"
#include "foundation/ProductInfo.h"

DriverBridgeHolder::DriverBridgeHolder(Application& app, DriverServerLink& serverLink, DriverSinkSlot& slot,
                                       Output output)
    : app_(app), serverLink_(serverLink), output_(std::move(output)), slot_(slot) {}

DriverBridgeHolder::~DriverBridgeHolder() {
    release();
    releaseLost();
}

void DriverBridgeHolder::bindEvents() {
    subscriptions_.add<EVT_DRIVER_CHANNEL_LOST>(this, &DriverBridgeHolder::handleDriverChannelLost);
    subscriptions_.add<EVT_DRIVER_OPEN_DONE>(this, &DriverBridgeHolder::handleDriverOpenDone);
}

void DriverBridgeHolder::unbindEvents() { subscriptions_.clear(); }

DriverBinding DriverBridgeHolder::bind() {
    if (clientDriver_) return DriverBinding::Ready;
    if (openingDriver_) return DriverBinding::Opening;
    auto driver = std::make_unique<OSXClientDriver>(&app_, app_.flags.daemonMode, &serverLink_, nullptr, output_);
    driver->useDataLoop(dataLoop_);
    if (driver->ensureLatestDriverInstalled(&app_) && driver->startOpening()) {
        openingDriver_ = std::move(driver);
        return DriverBinding::Opening;
    }
    reportFailure();
    return DriverBinding::Failed;
}

int DriverBridgeHolder::bindingsCount() const { return clientDriver_ ? clientDriver_->getBindingsCount() : 0; }

void DriverBridgeHolder::shutdownNow() {
    if (clientDriver_) clientDriver_->shutdown();
    if (openingDriver_) openingDriver_->shutdown();
}

// The bridge's channel is closed before the wait, so a connection inside it (waiting for room in its
// queue) is let go; only then is the bridge deleted.
void DriverBridgeHolder::release() {
    slot_.set(nullptr);
    if (clientDriver_) clientDriver_->closeTxRxThreadsAndHub();
    slot_.waitUntilUnused();
    clientDriver_.reset();
    openingDriver_.reset();
}

void DriverBridgeHolder::releaseLost() { lostDrivers_.clear(); }

// The opening worker is done. Published only once bound: the connection threads never see a bridge that is
// deleted again.
void DriverBridgeHolder::handleDriverOpenDone(wxThreadEvent& event) {
    event.Skip();
    if (!openingDriver_) return;
    std::unique_ptr<OSXClientDriver> driver = std::move(openingDriver_);
    if (driver->finishOpening()) {
        clientDriver_ = std::move(driver);
        slot_.set(clientDriver_.get());
        return;
    }
    driver.reset();
    reportFailure();
}

void DriverBridgeHolder::reportFailure() {
    output_(wxString::Format("The %s drivers could not be loaded.\n\nTry rebooting your machine and running %s again.",
                             ProductInfo::clientName, ProductInfo::clientName));
}

// The driver went away: every device this client uses is stopped at its server (so the servers and LIST show
// it free), and the bridge is set aside; the next use opens a new one.
void DriverBridgeHolder::handleDriverChannelLost(wxThreadEvent&) {
    if (!clientDriver_ || !clientDriver_->channelLost()) return;
    wxLogError("The devices in use are stopped; the next use connects to the driver again");
    slot_.set(nullptr);
    clientDriver_->unbindEvents();
    clientDriver_->shutdown();
    slot_.waitUntilUnused();  // short: the shut bridge refuses or frees every message at once
    lostDrivers_.push_back(std::move(clientDriver_));
    Bus::postSignal<EVT_STOP_USING_ALL_LOCAL>();
    Bus::postSignal<EVT_LOCAL_ADDRESS_FREED>();  // the lost bridge's addresses: devices left waiting may go
}
