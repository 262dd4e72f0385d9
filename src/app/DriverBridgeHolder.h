// DriverBridgeHolder: owns the driver bridge of the running client. The bridge is created at the first use
// of a device and opened off the main thread; once bound it is named to the server connections through the
// driver slot. A bridge whose driver went away is set aside (a connection thread may still hold it for a
// moment) and freed only when the connections are gone; the next use opens a new one, and its addresses
// count as freed (EVT_LOCAL_ADDRESS_FREED), so devices the auto-use rules left waiting for one may be used.
//
// Ownership: owns the bridges. The application, the server link and the slot are not owned and outlive
// the holder; the server connections read the slot, and release() empties it before a bridge is deleted.
// Threading: main thread only (the slot is read by connection threads).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <wx/event.h>
#include <wx/string.h>

#include "core/UsageHost.h"
#include "foundation/EventBus.h"
#include "link/DriverSinkSlot.h"

class Application;
class ClientDriver;
class DataPathLoop;
class DriverServerLink;
class OSXClientDriver;

class DriverBridgeHolder : public wxEvtHandler {
public:
    using Output = std::function<void(const wxString&)>;

    // `serverLink` is how the bridge reaches the servers; `slot` names the bound bridge to the connections;
    // `output` tells the user when a bridge fails.
    DriverBridgeHolder(Application& app, DriverServerLink& serverLink, DriverSinkSlot& slot, Output output);
    ~DriverBridgeHolder() override;

    // The loop that reads the driver channel of the bridges made from now on (not owned; outlives them).
    void setDataLoop(DataPathLoop* loop) { dataLoop_ = loop; }
    // Binds the end of an opening and the loss of the driver channel / unbinds them (main thread).
    void bindEvents();
    void unbindEvents();

    // Creates the bridge and starts opening it when there is none; on failure tells the user and leaves
    // none (a later call tries again). Returns where the bridge stands.
    DriverBinding bind();
    // True while a bridge exists or is being opened.
    bool active() const { return clientDriver_ || openingDriver_; }
    // The devices bound through the bridge now; 0 without one.
    int bindingsCount() const;
    // Shuts the bridges down where they are, without releasing them (the system is ending the session).
    void shutdownNow();
    // Empties the slot, then deletes the bridge and any being opened. Safe to call more than once.
    void release();
    // Frees the bridges set aside after a driver loss; call once no connection can hold them.
    void releaseLost();

private:
    void handleDriverOpenDone(wxThreadEvent& event);
    void handleDriverChannelLost(wxThreadEvent& event);
    void reportFailure();

    Application& app_;
    DriverServerLink& serverLink_;
    Output output_;
    DataPathLoop* dataLoop_ = nullptr;                          // not owned; may be null
    DriverSinkSlot& slot_;                                     // names clientDriver_ to the connections
    std::unique_ptr<ClientDriver> clientDriver_;                // bound; created at the first use of a device
    std::unique_ptr<OSXClientDriver> openingDriver_;            // being opened; becomes clientDriver_ when bound
    std::vector<std::unique_ptr<ClientDriver>> lostDrivers_;    // bridges whose driver went away
    Bus::Subscriptions subscriptions_;  // every binding of this object; unbinds itself last
};
