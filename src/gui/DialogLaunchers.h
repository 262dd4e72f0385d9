// DialogLaunchers: how the main window opens the dialogs of the other window parts (about box, settings,
// manual server list, reverse clients, server and device properties, ignored devices, server
// administration, statistics, hot keys). Each call but the statistics window's builds the dialog, runs it
// modally and returns when it has closed. Main thread only; the pointers passed are not owned.
#pragma once

#include <cstdint>

#include <wx/string.h>

class Application;
class ClientModel;
class DialogPrompts;
class ConnectionTreeItemData;
class DeviceTreeItemData;
class StartServerAdminPayload;
class wxFrame;
class wxWindow;

class DialogLaunchers {
public:
    virtual ~DialogLaunchers() = default;

    // The questions and file choosers of the dialogs go through `prompts` (not owned; set by the main
    // window before the first call).
    void setPrompts(DialogPrompts* dialogPrompts) { prompts = dialogPrompts; }

    virtual void about(wxFrame* frame, Application* app);
    virtual void settings(wxFrame* frame, Application* app);
    virtual void manualHubs(wxFrame* frame, Application* app);
    virtual void reverseClients(wxFrame* frame, bool secure, const wxString& serverSerial);
    // The properties dialogs follow their server or device through `model` (not owned; the main window's).
    virtual void serverProperties(Application* app, wxFrame* frame, const ClientModel& model,
                                  const ConnectionTreeItemData& server);
    virtual void deviceProperties(Application* app, wxFrame* frame, const ClientModel& model,
                                  const DeviceTreeItemData& device, uint8_t serverMajor, uint8_t serverMinor,
                                  uint8_t serverRevision);
    virtual void manageIgnores(wxFrame* frame, uint16_t connectionId);
    virtual void serverAdmin(wxFrame* frame, const StartServerAdminPayload& payload);
    // A new modeless statistics window with `frame` as parent and `timeStep` seconds per sample, following
    // the connections through `model` (not owned; the main window's); the toolkit owns it. Null when there
    // is none.
    virtual wxWindow* statisticsViewer(wxFrame* frame, const ClientModel& model, int timeStep);
    // The hot-key dialog of one device.
    virtual void hotKeys(wxFrame* frame, Application* app, const wxString& product, const wxString& serverSerial,
                         uint32_t address);

protected:
    DialogPrompts* prompts = nullptr;
};

// The launchers of this build. The caller owns the result.
DialogLaunchers* createDialogLaunchers();
