// DebugMode: USB debug mode. With exactly one server connected, a toggle (EVT_TOGGLE_DEBUG) asks the user, then
// tells the kernel driver (EVT_SET_DRIVER_DEBUG_LEVEL) to log the USB messages of this period under a marker (the UTC
// time in microseconds at its start, as decimal digits); the next toggle ends the period with the same marker, and
// EVT_DEBUG_FINISHED has the marked lines of the system log copied into the capture file (DriverLogCapture). Switching
// it on says so (onText); the capture's message says what it collected. With no server or several, the toggle
// only shows why it cannot start. The flag is Application::debugMode; a period stays
// open when its server leaves.
//
// Ownership: owned by the core; holds the Application and the host (not owned); owns the capture.
// Threading: every handler on the main thread; shutdown() (main thread) joins the capture's worker.
#pragma once

#include <wx/event.h>
#include <wx/string.h>

#include "core/DriverLogCapture.h"
#include "foundation/EventBus.h"

class Application;
class DriverControlHost;

class DebugMode : public wxEvtHandler {
public:
    static const char* const noServerText;
    static const char* const severalServersText;
    static const char* const questionText;
    static const char* const onText;  // shown when a period starts
    static constexpr int questionStyle = 1024;  // question icon

    // `timers` (not owned) outlive the mode: the capture waits its second on one.
    DebugMode(Application& app, DriverControlHost& host, DebugLogFiles files, TimerService& timers);
    ~DebugMode() override;

    void bindEvents();
    void unbindEvents();
    // Unbinds and ends the capture worker (a capture asked for still completes).
    void shutdown();

    void handleToggleDebug(wxThreadEvent& event);    // 5
    void handleDebugFinished(wxThreadEvent& event);  // 4

private:
    static wxString utcMicroseconds();

    Application& app_;
    DriverControlHost& host_;
    DriverLogCapture capture_;
    wxString marker_;
    bool bound_ = false;
    Bus::Subscriptions subscriptions_;  // every binding of this object; unbinds itself last
};
