// StateMirrorFeed: keeps the mirror of servers and devices current from the state events (connection,
// device, port name), and turns the requests that name a device only by its address (nickname, ignore)
// into the full requests the use flow and the configuration expect, from what the mirror knows.
//
// Ownership: the mirror and the application (configuration) are not owned and outlive the feed.
// Threading: main thread only (bus handlers).
#pragma once

#include <wx/event.h>

#include "foundation/EventBus.h"

class Application;
class StateMirror;

class StateMirrorFeed : public wxEvtHandler {
public:
    StateMirrorFeed(StateMirror& mirror, Application& app) : mirror_(mirror), app_(app) {}

    void bindEvents();
    void unbindEvents();

private:
    void handleConnectionEvent(wxThreadEvent& event);
    void handleDeviceEvent(wxThreadEvent& event);
    void handleComPortBound(wxThreadEvent& event);
    // A nickname for a device known by address: posts EVT_SET_DEVICE_NICKNAME with the device's ids and,
    // when /General/QualifyNicknameBySerial (default on), its serial. Unknown devices are dropped.
    void handleSetDeviceNicknameByAddress(wxThreadEvent& event);
    void handleIgnoreDeviceRequest(wxThreadEvent& event);

    StateMirror& mirror_;
    Application& app_;
    Bus::Subscriptions subscriptions_;  // every binding of this object; unbinds itself last
};
