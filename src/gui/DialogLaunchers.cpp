#include "gui/DialogLaunchers.h"

#include "admin/ServerAdminController.h"
#include "dialogs/DevicePropertiesController.h"
#include "dialogs/ManageIgnoresDialogController.h"
#include "dialogs/ReverseClientsDialogController.h"
#include "dialogs/ServerPropertiesController.h"
#include "dialogs/SettingsDialogController.h"
#include "dialogs/SpecifyHubsDialogController.h"
#include "foundation/StartServerAdminPayload.h"
#include "gui/AboutController.h"
#include "gui/HotKeysController.h"
#include "gui/StatisticsViewer.h"

// Each launcher but statisticsViewer only builds its dialog's controller as a local object, which
// is destroyed when the method returns, so everything the dialog does happens inside the call; the
// virtual methods let a subclass replace any one launcher.
void DialogLaunchers::about(wxFrame* frame, Application* app) { AboutController box(frame, app); }
void DialogLaunchers::settings(wxFrame* frame, Application* app) {
    // The settings dialog alone gets `prompts`, which stays null unless setPrompts ran before this
    // call.
    SettingsDialogController dialog(frame, app, prompts);
}
void DialogLaunchers::manualHubs(wxFrame* frame, Application* app) { SpecifyHubsDialogController dialog(frame, app); }
void DialogLaunchers::reverseClients(wxFrame* frame, bool secure, const wxString& serverSerial) {
    ReverseClientsDialogController dialog(frame, secure, serverSerial);
}
void DialogLaunchers::serverProperties(Application* app, wxFrame* frame, const ClientModel& model,
                                       const ConnectionTreeItemData& server) {
    // Copies nothing itself: the server record and model go to the controller by reference and
    // must outlive the call.
    ServerPropertiesController dialog(app, frame, model, server);
}
void DialogLaunchers::deviceProperties(Application* app, wxFrame* frame, const ClientModel& model,
                                       const DeviceTreeItemData& device, uint8_t serverMajor, uint8_t serverMinor,
                                       uint8_t serverRevision) {
    // The server's major, minor and revision numbers are passed through as three separate bytes.
    DevicePropertiesController dialog(app, frame, model, device, serverMajor, serverMinor, serverRevision);
}
void DialogLaunchers::manageIgnores(wxFrame* frame, uint16_t connectionId) {
    ManageIgnoresDialogController dialog(frame, connectionId);
}
void DialogLaunchers::serverAdmin(wxFrame* frame, const StartServerAdminPayload& payload) {
    ServerAdminController controller(frame, payload);
}
wxWindow* DialogLaunchers::statisticsViewer(wxFrame* frame, const ClientModel& model, int timeStep) {
    // The only launcher that returns what it made: a new window, never null in this build, which
    // is not deleted here.
    return new StatisticsViewer(frame, model, timeStep);
}
void DialogLaunchers::hotKeys(wxFrame* frame, Application* app, const wxString& product, const wxString& serverSerial,
                              uint32_t address) {
    HotKeysController dialog(frame, app, product, serverSerial, address);
}

// The base class itself, with no launcher overridden; the caller deletes it.
DialogLaunchers* createDialogLaunchers() { return new DialogLaunchers; }
