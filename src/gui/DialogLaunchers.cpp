#include "gui/DialogLaunchers.h"

#include "admin/ServerAdminController.h"
#include "foundation/EventBus.h"
#include "foundation/StartServerAdminPayload.h"
#include "foundation/MessageBoxEvent.h"
#include "gui/AboutController.h"
#include "gui/HotKeysController.h"
#include "gui/StatisticsViewer.h"

namespace {
const long kInformationStyle = 2052;  // OK with the information icon
}

void DialogLaunchers::notAvailable() {
    Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(MessageBoxEvent("Not available in this build", kInformationStyle));
}

void DialogLaunchers::about(wxFrame* frame, Application* app) { AboutController box(frame, app); }
void DialogLaunchers::settings(wxFrame*, Application*) { notAvailable(); }
void DialogLaunchers::manualHubs(wxFrame*, Application*) { notAvailable(); }
void DialogLaunchers::reverseClients(wxFrame*, bool, const wxString&) { notAvailable(); }
void DialogLaunchers::serverProperties(Application*, wxFrame*, const ConnectionTreeItemData&) { notAvailable(); }
void DialogLaunchers::deviceProperties(Application*, wxFrame*, const DeviceTreeItemData&, uint8_t, uint8_t, uint8_t) {
    notAvailable();
}
void DialogLaunchers::manageIgnores(wxFrame*, uint16_t) { notAvailable(); }
void DialogLaunchers::serverAdmin(wxFrame* frame, const StartServerAdminPayload& payload) {
    ServerAdminController controller(frame, payload.data(), payload.size(), payload.connectionId, payload.serverName);
}
wxWindow* DialogLaunchers::statisticsViewer(wxFrame* frame, int timeStep) {
    return new StatisticsViewer(frame, timeStep);
}
void DialogLaunchers::hotKeys(wxFrame* frame, Application* app, const wxString& product, const wxString& serverSerial,
                              uint32_t address) {
    HotKeysController dialog(frame, app, product, serverSerial, address);
}

DialogLaunchers* createDialogLaunchers() { return new DialogLaunchers; }
