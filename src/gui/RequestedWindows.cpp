/*
 * Subscribes to four bus events and turns each one into a launcher call over the main frame. The
 * destructor also runs unbind(). Only the statistics viewer is tracked: its pointer is set when it
 * opens and cleared by its close handler.
 */
#include "gui/RequestedWindows.h"

#include <wx/frame.h>
#include <wx/toplevel.h>

#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/Application.h"
#include "foundation/SettingDefaults.h"
#include "foundation/StartServerAdminPayload.h"
#include "gui/DialogLaunchers.h"
#include "dialogs/WindowPlacement.h"

RequestedWindows::RequestedWindows(Application* app, wxFrame* frame, DialogLaunchers& launchers,
                                   const ClientModel& model)
    : app(app), frame(frame), launchers(launchers), model(model) {
    subscriptions_.add<EVT_DISPLAY_ABOUT>(this, &RequestedWindows::handleDisplayAbout);
    subscriptions_.add<EVT_SHOW_STATISTICS>(this, &RequestedWindows::handleShowStatistics);
    subscriptions_.add<EVT_START_SERVER_ADMIN>(this, &RequestedWindows::handleStartServerAdmin);
    subscriptions_.add<EVT_DISPLAY_MANAGE_IGNORES_DIALOG>(this, &RequestedWindows::handleDisplayManageIgnoresDialog);
}

RequestedWindows::~RequestedWindows() { unbind(); }

void RequestedWindows::unbind() { subscriptions_.clear(); }

void RequestedWindows::handleDisplayAbout(wxThreadEvent&) { launchers.about(frame, app); }

void RequestedWindows::handleShowStatistics(wxThreadEvent&) {
    // A second request while a viewer is open does nothing.
    if (statisticsViewer) return;
    statisticsViewer = launchers.statisticsViewer(frame, model, app->configReadInt(SettingDefaults::pingInterval));
    // The launcher may return null. In that case nothing is bound, and the next request tries
    // again.
    if (!statisticsViewer) return;
    statisticsViewer->Bind(wxEVT_CLOSE_WINDOW, &RequestedWindows::handleStatisticsViewerClosing, this);
    if (auto* window = dynamic_cast<wxTopLevelWindow*>(statisticsViewer)) WindowPlacement::centre(*window);
    statisticsViewer->Show();
}

void RequestedWindows::handleStatisticsViewerClosing(wxCloseEvent& event) {
    statisticsViewer->Unbind(wxEVT_CLOSE_WINDOW, &RequestedWindows::handleStatisticsViewerClosing, this);
    statisticsViewer->Destroy();
    // Clearing the pointer lets the next EVT_SHOW_STATISTICS open a new viewer.
    statisticsViewer = nullptr;
    // Skip passes the close on to the toolkit's default handling.
    event.Skip();
}

void RequestedWindows::handleStartServerAdmin(wxThreadEvent& event) {
    // A request without a payload is ignored.
    if (auto payload = Bus::payloadOf<EVT_START_SERVER_ADMIN>(event)) launchers.serverAdmin(frame, *payload);
}

void RequestedWindows::handleDisplayManageIgnoresDialog(wxThreadEvent& event) {
    if (auto payload = Bus::payloadOf<EVT_DISPLAY_MANAGE_IGNORES_DIALOG>(event))
        launchers.manageIgnores(frame, payload->connectionId);
}
