// GUIController: the desktop main window's controller. Builds the main window from the embedded layout,
// binds its bus events and shows message boxes, password prompts and the window itself on request.
// Owned by the application (Application::controller). Main thread only.
#pragma once

#include <memory>

#include "core/Controller.h"
#include "gui/GuiPrompts.h"
#include "foundation/EventBus.h"

class wxFrame;

class GUIController : public Controller {
public:
    // Sets app->guiActive. `prompts` null means the native dialogs.
    GUIController(const wxString& name, Application* app, bool adminMode, GuiPrompts* prompts = nullptr);
    ~GUIController() override;

    // Shows the main window, or keeps it minimised ("-g" or "/General/AutoMinimize").
    void start() override;
    // Removes the bindings and stores the window position.
    void shutdown() override;

    wxFrame* mainFrame() const { return frame_; }

private:
    void bindEvents();
    void unbindEvents();
    void handleDisplaySingleMessageBox(wxThreadEvent& event);
    void handleDisplayCoalescableMessageBox(wxThreadEvent& event);
    void handleDisplayMainframe(wxThreadEvent& event);
    void handleHideMainFrame(wxThreadEvent& event);
    void handleRequestDevicePassword(wxThreadEvent& event);
    wxFrame* buildMainFrame();

    std::unique_ptr<GuiPrompts> prompts_;
    wxFrame* frame_ = nullptr;  // owned by the toolkit once created
    bool bound_ = false;
    Bus::Subscriptions subscriptions_;  // every binding of this object; unbinds itself last
};
