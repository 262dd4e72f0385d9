// ServerPropertiesController: the properties of one server connection (name, version, state, address,
// time connected, connection id, interface, serial, the Nexlume address and status, the ignored-devices
// row) and its actions: rename, switch Nexlume, latency, ignored devices, Configure (remote
// administration), the Nexlume information page.
//
// Follows its connection: EVT_SERVER_CONFIG_CHANGE for its connection renders the name and the Nexlume row
// again, a change notice of the window's ClientModel that its connection closed closes it. When the server
// stays silent about Nexlume while the feature is on, the status timer asks the server to switch it off
// (EVT_DISABLE_NEXLUME does the same). The constructor runs the dialog modally; when the loop ends both
// timers stop and the bindings go, before the dialog is destroyed. Main thread only; `application`,
// `parent` and `model` are not owned.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include <wx/dialog.h>
#include <wx/timer.h>

#include "core/ClientModel.h"
#include "dialogs/TreeItemData.h"
#include "foundation/EventBus.h"

class Application;
class wxHyperlinkEvent;

class ServerPropertiesController : public wxObject {
public:
    // Opens a web address in the user's browser; tests replace it.
    using WebPageOpener = std::function<void(const wxString& url)>;
    static const char* const nexlumeInformationUrl;

    ServerPropertiesController(Application* application, wxWindow* parent, const ClientModel& model,
                               const ConnectionTreeItemData& server, WebPageOpener openWebPage = nullptr);
    ~ServerPropertiesController() override;

private:
    void bindDialogEvents();
    void bindEvents();
    void unbindEvents();
    void initializeTimers();
    void stopTimers();
    void renderStaticState(Application* application, const ConnectionTreeItemData& server);
    void renderDynamicState(const wxString& name, bool nexlumeAvailable, bool enabled,
                            const std::array<uint8_t, 16>& id, const std::array<uint8_t, 4>& pin, uint8_t status,
                            bool firstRender);
    void toggleNexlume();
    // Posts EVT_TOGGLE_NEXLUME asking this server to switch Nexlume off (its status did not come in time).
    void askServerToSwitchNexlumeOff();
    void relayout();
    void setValue(const char* control, const wxString& text);
    wxWindow* control(const char* name);

    void handleTimer(wxTimerEvent& event);
    void handleCloseButtonClick(wxCommandEvent& event);
    void handleConfigButtonClick(wxCommandEvent& event);
    void handleNexlumeToggleHyperlinkClick(wxHyperlinkEvent& event);
    void handleRenameServerHyperlinkClick(wxHyperlinkEvent& event);
    void handleLatencyHyperlinkClick(wxHyperlinkEvent& event);
    void handleNexlumeLabelHyperlinkClick(wxHyperlinkEvent& event);
    void handleManageIgnoresHyperlinkClick(wxHyperlinkEvent& event);
    void handleServerConfigChangeEvent(wxThreadEvent& event);
    void handleModelNotice(const ClientModel::Notice& notice);
    void handleDisableNexlume(wxThreadEvent& event);

    wxDialog dialog;
    std::unique_ptr<wxTimer> tickTimer;
    std::unique_ptr<wxTimer> nexlumeStatusTimer;
    uint16_t connectionId = 0;
    bool serviceFrontEnd = false;
    bool nexlumeEnabled = false;
    uint8_t nexlumeAuthorized = 0;
    wxString serverSerial;
    wxString serverName;
    wxString nexlumeIdText;
    wxString nexlumePinText;
    WebPageOpener openWebPage;
    const ClientModel& model;
    ClientModel::Listening modelListening;
    Bus::Subscriptions subscriptions;
};
