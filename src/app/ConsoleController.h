// ConsoleController: the mode controller of the background service. No window exists: message boxes
// (EVT_DISPLAY_COALESCABLE_MESSAGE_BOX and EVT_DISPLAY_SINGLE_MESSAGE_BOX) become message-level log records with the
// text unchanged. Main thread only.
#pragma once

#include "core/Controller.h"
#include "foundation/EventBus.h"

class ConsoleController : public Controller {
public:
    // Binds EVT_DISPLAY_COALESCABLE_MESSAGE_BOX and EVT_DISPLAY_SINGLE_MESSAGE_BOX at once; the destructor removes
    // them.
    ConsoleController(const wxString& name, Application* app, bool adminMode);
    ~ConsoleController() override;

    void start() override {}
    void shutdown() override { unbindEvents(); }
    void bindEvents();
    void unbindEvents();

private:
    void handleDisplaySingleMessageBox(wxThreadEvent& event);
    void handleDisplayCoalescableMessageBox(wxThreadEvent& event);
    bool bound_ = false;
    Bus::Subscriptions subscriptions_;  // every binding of this object; unbinds itself last
};
