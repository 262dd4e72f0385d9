#include "gui/DialogLaunchers.h"

#include "dialogs/DevicePropertiesController.h"
#include "dialogs/ManageIgnoresDialogController.h"
#include "dialogs/ReverseClientsDialogController.h"
#include "dialogs/ServerPropertiesController.h"
#include "dialogs/SettingsDialogController.h"
#include "dialogs/SpecifyHubsDialogController.h"
#include "foundation/EventBus.h"
#include "foundation/MessageBoxEvent.h"

namespace {
const long kInformationStyle = 2052;  // OK with the information icon
}

void DialogLaunchers::notAvailable() {
    Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(MessageBoxEvent("Not available in this build", kInformationStyle));
}

void DialogLaunchers::about(wxFrame*, Application*) { notAvailable(); }
void DialogLaunchers::settings(wxFrame* frame, Application* app) {
    SettingsDialogController dialog(frame, app, prompts);
}
void DialogLaunchers::manualHubs(wxFrame* frame, Application* app) { SpecifyHubsDialogController dialog(frame, app); }
void DialogLaunchers::reverseClients(wxFrame* frame, bool secure, const wxString& serverSerial) {
    ReverseClientsDialogController dialog(frame, secure, serverSerial);
}
void DialogLaunchers::serverProperties(Application* app, wxFrame* frame, const ConnectionTreeItemData& server) {
    ServerPropertiesController dialog(app, frame, server);
}
void DialogLaunchers::deviceProperties(Application* app, wxFrame* frame, const DeviceTreeItemData& device,
                                       uint8_t serverMajor, uint8_t serverMinor, uint8_t serverRevision) {
    DevicePropertiesController dialog(app, frame, device, serverMajor, serverMinor, serverRevision);
}
void DialogLaunchers::manageIgnores(wxFrame* frame, uint16_t connectionId) {
    ManageIgnoresDialogController dialog(frame, connectionId);
}
void DialogLaunchers::serverAdmin(wxFrame*, const StartServerAdminPayload&) { notAvailable(); }
wxWindow* DialogLaunchers::statisticsViewer(wxFrame*, int) {
    notAvailable();
    return nullptr;
}

DialogLaunchers* createDialogLaunchers() { return new DialogLaunchers; }
