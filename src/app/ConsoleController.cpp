/*
 * Shows message-box events as log messages, for a shell that has no windows. The constructor
 * subscribes to both message-box events on the bus and the destructor drops them; the bound_ flag
 * makes repeated bind and unbind calls do nothing.
 */
#include "app/ConsoleController.h"

#include <wx/log.h>

#include "foundation/EventBus.h"
#include "foundation/MessageBoxEvent.h"

ConsoleController::ConsoleController(const wxString& name, Application* app, bool adminMode)
    : Controller(name, app, adminMode) {
    bindEvents();
}

ConsoleController::~ConsoleController() { unbindEvents(); }

void ConsoleController::bindEvents() {
    if (bound_) return;
    subscriptions_.add<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(this, &ConsoleController::handleDisplaySingleMessageBox);
    subscriptions_.add<EVT_DISPLAY_COALESCABLE_MESSAGE_BOX>(this, &ConsoleController::handleDisplayCoalescableMessageBox);
    bound_ = true;
}

void ConsoleController::unbindEvents() {
    if (!bound_) return;
    subscriptions_.clear();
    bound_ = false;
}

void ConsoleController::handleDisplaySingleMessageBox(wxThreadEvent& event) {
    // The text is passed as a "%s" argument, so percent signs in a message are never read as
    // format codes.
    if (auto message = Bus::payloadOf<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(event)) wxLogMessage("%s", message->text);
}

void ConsoleController::handleDisplayCoalescableMessageBox(wxThreadEvent& event) {
    if (auto message = Bus::payloadOf<EVT_DISPLAY_COALESCABLE_MESSAGE_BOX>(event)) wxLogMessage("%s", message->text);
}
