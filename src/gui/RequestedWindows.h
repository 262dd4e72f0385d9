// RequestedWindows: the windows that other parts ask the main window to open over the bus: the about box
// (EVT_DISPLAY_ABOUT), the statistics window (EVT_SHOW_STATISTICS; one at a time), server administration
// (EVT_START_SERVER_ADMIN) and a server's ignored devices (EVT_DISPLAY_MANAGE_IGNORES_DIALOG). Each opens
// through the launchers over the main frame.
//
// Ownership: owned by GUIController. The statistics window belongs to the toolkit; this object only
// remembers it while it is open; it follows the connections through `model` (the main tree's). `app`,
// `frame`, `launchers` and `model` are not owned and outlive the bindings,
// which go in unbind() (GUIController::shutdown(), before the frame is destroyed) or with this object.
// Threading: main thread only.
#pragma once

#include "foundation/EventBus.h"

class Application;
class ClientModel;
class DialogLaunchers;
class wxCloseEvent;
class wxFrame;
class wxWindow;

class RequestedWindows : public wxEvtHandler {
public:
    RequestedWindows(Application* app, wxFrame* frame, DialogLaunchers& launchers, const ClientModel& model);
    ~RequestedWindows() override;

    // Removes the bus bindings; safe to call more than once.
    void unbind();

private:
    void handleDisplayAbout(wxThreadEvent& event);
    void handleShowStatistics(wxThreadEvent& event);
    void handleStatisticsViewerClosing(wxCloseEvent& event);
    void handleStartServerAdmin(wxThreadEvent& event);
    void handleDisplayManageIgnoresDialog(wxThreadEvent& event);

    Application* app;
    wxFrame* frame;
    DialogLaunchers& launchers;
    const ClientModel& model;
    wxWindow* statisticsViewer = nullptr;  // owned by the toolkit; null when none is open
    Bus::Subscriptions subscriptions_;     // last: unbinds first
};
