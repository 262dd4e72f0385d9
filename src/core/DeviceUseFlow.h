// DeviceUseFlow: using and stopping devices. Use requests create the driver bridge when needed, run the
// device's before-bind hooks (on its hook lane) and then ask the server to bind; the server's bind and
// unbind answers run the after hooks, store a password that waited for a success, and on a refusal show
// a message, retry later, send a saved password or ask for one, and switch off the auto-use rules that
// caused the attempt. Stop requests run the before-unbind hook and ask the server to unbind; the bulk
// stops ask for every device (optionally of one server) or every device this client uses.
//
// A use request that finds the driver bridge still opening waits (once per device) until EVT_DRIVER_OPEN_DONE
// and then runs again; when the bridge could not be opened the waiting requests are dropped.
// Events: 58, 46, 72, 47, 59, 87, 88, 201. Delayed repeats are MainThreadTimers actions.
// Threading: main thread only. The mirror's lock is held while the mirror is read and released before
// hooks run.
#pragma once

#include <cstdint>
#include <vector>

#include <wx/event.h>
#include <wx/string.h>
#include "foundation/EventBus.h"
#include "foundation/QualifiedAddressPayload.h"

class AutoUseRules;
class BindAckEvent;
class ClientHooks;
class ConnectionEvent;
class DevicePasswords;
class UsageHost;

class DeviceUseFlow {
public:
    DeviceUseFlow(UsageHost& host, ClientHooks& hooks, DevicePasswords& passwords, AutoUseRules& autoUse)
        : host_(host), hooks_(hooks), passwords_(passwords), autoUse_(autoUse) {}

    void bindEvents();
    void unbindEvents();
    void handleRequestUseDevice(wxThreadEvent& event);
    void handleBindAck(wxThreadEvent& event);
    void handleRequestBindTryAgain(wxThreadEvent& event);
    void handleUnbindAck(wxThreadEvent& event);
    void handleRequestStopUsingDevice(wxThreadEvent& event);
    void handleStopUsingAll(wxThreadEvent& event);
    void handleStopUsingAllLocal(wxThreadEvent& event);
    void handleDriverOpenDone(wxThreadEvent& event);

    void handleBindAckSucceeded(const BindAckEvent& answer);
    void handleBindAckFailed(const BindAckEvent& answer);
    static bool matchStopUsingAllOptionalAddress(const wxString& filter, const ConnectionEvent* connection);

private:
    void reactToPasswordRefusal(const BindAckEvent& answer, bool savedRefused);

    UsageHost& host_;
    ClientHooks& hooks_;
    DevicePasswords& passwords_;
    AutoUseRules& autoUse_;
    std::vector<QualifiedAddressPayload> waitingForDriver_;  // use requests made while the bridge opened
    Bus::Subscriptions subscriptions_;  // every binding of this object; unbinds itself last
};
