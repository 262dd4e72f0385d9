/*
 * Shows the properties of one connection's server in a modal dialog and sends the user's actions
 * on them as bus events. The constructor loads the layout, binds the controls, subscribes to
 * configuration changes, the model and the disable event, and starts a one-second tick. It then
 * renders the fixed fields, then the name and the Nexlume row, and runs the dialog; after the loop
 * it stops the timers and drops every binding. Configuration changes for this connectionId
 * re-render the name and the Nexlume row, the tick advances the connected time, and a model notice
 * that this connection closed ends the dialog. serverSerial, serverName and the Nexlume fields
 * hold what the handlers send back.
 */
#include "dialogs/ServerPropertiesController.h"

#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "dialogs/DialogParts.h"
#include "dialogs/DialogTexts.h"
#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/Application.h"
#include "foundation/ConnectionEvent.h"
#include "foundation/Translations.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/MessageBoxStyle.h"
#include "foundation/RenameServerPayload.h"
#include "foundation/ServerConfigChangedEvent.h"
#include "foundation/StateBits.h"
#include "foundation/ToggleNexlumePayload.h"

namespace {
// Both timers post to the dialog through one binding, and handleTimer tells them apart by these
// ids.
const int kTickTimerId = 1;
const int kStatusTimerId = 2;
const int kTickMs = 1000;
// This is how long a render that asks for it waits for a Nexlume status before handleTimer treats
// the status as absent.
const int kStatusWaitMs = 2500;
}  // namespace

const char* const ServerPropertiesController::nexlumeInformationUrl = "https://nexlume.quorvane.example/";

ServerPropertiesController::ServerPropertiesController(Application* application, wxWindow* parent,
                                                       const ClientModel& model, const ConnectionTreeItemData& server,
                                                       WebPageOpener opener)
    : openWebPage(opener ? std::move(opener) : [](const wxString& url) { wxLaunchDefaultBrowser(url); }),
      model(model) {
    DialogParts::load(dialog, parent, "serverPropertiesDialog");
    dialog.SetEscapeId(XRCID("closeButton"));  // Escape presses Close
    bindDialogEvents();
    bindEvents();
    // The timers exist before the first render, because that render may start the status timer.
    initializeTimers();
    // serviceFrontEnd and connectionId are set before rendering, because renderStaticState reads
    // serviceFrontEnd to hide the latency link.
    serviceFrontEnd = application->flags.serviceFrontEnd;
    connectionId = server.connectionId;
    renderStaticState(application, server);
    renderDynamicState(server.serverName, server.nexlumeAvailable, server.nexlumeEnabled, server.nexlumeId,
                       server.nexlumePin, static_cast<uint8_t>(server.nexlumeAuthorized), true);
    DialogParts::runModal(dialog);
    // The timers stop before the bindings end; the destructor repeats both steps.
    stopTimers();
    unbindEvents();
}

ServerPropertiesController::~ServerPropertiesController() {
    stopTimers();
    unbindEvents();
}

// Returns null when the layout has no control of that name, so callers check the result.
wxWindow* ServerPropertiesController::control(const char* name) { return dialog.FindWindow(XRCID(name)); }

void ServerPropertiesController::setValue(const char* name, const wxString& text) {
    // ChangeValue sets the text without a text-change event, and a missing field is skipped.
    if (auto* field = DialogParts::find<wxTextCtrl>(dialog, name)) field->ChangeValue(text);
}

void ServerPropertiesController::bindDialogEvents() {
    // This binding has no id, so both timers reach handleTimer.
    dialog.Bind(wxEVT_TIMER, &ServerPropertiesController::handleTimer, this);
    dialog.Bind(wxEVT_BUTTON, &ServerPropertiesController::handleCloseButtonClick, this, XRCID("closeButton"));
    dialog.Bind(wxEVT_HYPERLINK, &ServerPropertiesController::handleNexlumeToggleHyperlinkClick, this,
                XRCID("nexlumeLink"));
    dialog.Bind(wxEVT_HYPERLINK, &ServerPropertiesController::handleRenameServerHyperlinkClick, this,
                XRCID("renameServerLink"));
    dialog.Bind(wxEVT_HYPERLINK, &ServerPropertiesController::handleLatencyHyperlinkClick, this, XRCID("latencyLink"));
    dialog.Bind(wxEVT_HYPERLINK, &ServerPropertiesController::handleNexlumeLabelHyperlinkClick, this,
                XRCID("nexlumeLabelLink"));
    dialog.Bind(wxEVT_HYPERLINK, &ServerPropertiesController::handleManageIgnoresHyperlinkClick, this,
                XRCID("manageIgnoresLink"));
    // The status link is only a label: its click is consumed and does nothing.
    dialog.Bind(wxEVT_HYPERLINK, [](wxHyperlinkEvent&) {}, XRCID("nexlumeStatusLink"));
}

void ServerPropertiesController::bindEvents() {
    subscriptions.add<EVT_SERVER_CONFIG_CHANGE>(this, &ServerPropertiesController::handleServerConfigChangeEvent);
    // modelListening keeps the model subscription alive until unbindEvents ends it.
    modelListening = model.listen([this](const ClientModel::Notice& notice) { handleModelNotice(notice); });
    subscriptions.add<EVT_DISABLE_NEXLUME>(this, &ServerPropertiesController::handleDisableNexlume);
}

void ServerPropertiesController::unbindEvents() {
    modelListening.end();
    subscriptions.clear();
    dialog.Unbind(wxEVT_TIMER, &ServerPropertiesController::handleTimer, this);
}

void ServerPropertiesController::initializeTimers() {
    tickTimer.reset(new wxTimer(&dialog, kTickTimerId));
    tickTimer->Start(kTickMs);
    // The status timer is created stopped, and only renderDynamicState starts it, as a one-shot.
    nexlumeStatusTimer.reset(new wxTimer(&dialog, kStatusTimerId));
}

void ServerPropertiesController::stopTimers() {
    if (tickTimer) tickTimer->Stop();
    if (nexlumeStatusTimer) nexlumeStatusTimer->Stop();
    // Resetting after stopping leaves null pointers, so a second call stops nothing.
    tickTimer.reset();
    nexlumeStatusTimer.reset();
}

void ServerPropertiesController::renderStaticState(Application* application, const ConnectionTreeItemData& server) {
    setValue("stateTextCtrl", DialogTexts::serverStateText(server.state, server.error));
    wxWindow* renameLink = control("renameServerLink");
    wxWindow* latencyLink = control("latencyLink");
    // The rename and latency links are set only in the connecting and connected states: shown when
    // connected, hidden while connecting; other states keep the layout's visibility.
    if (server.state == ConnectionStateBits::connecting || server.state == ConnectionStateBits::connected) {
        if (renameLink) renameLink->Show(server.state == ConnectionStateBits::connected);
        if (latencyLink) latencyLink->Show(server.state == ConnectionStateBits::connected);
    }
    // A connectedTime of 0 means the user is not logged in: the version, connected time and serial
    // stay empty, and the tick then leaves the empty time alone.
    const bool loggedIn = server.connectedTime != 0;
    setValue("versionTextCtrl", loggedIn ? wxString::Format("%d.%d.%d", server.serverMajor, server.serverMinor,
                                                            server.serverRevision)
                                         : wxString());
    setValue("connectedForTextCtrl",
             loggedIn ? DialogTexts::connectedForText(long(wxDateTime::Now().GetTicks() - server.connectedTime))
                      : wxString());
    setValue("connectionIdTextCtrl", wxString::Format("%u", unsigned(server.connectionId)));
    const wxString address =
        DialogTexts::serverAddressText(server, application->getConnectionIpAsString(server.connectionId),
                                       server.secure ? application->getSSLPeerInfoString(server.connectionId)
                                                     : wxString());
    setValue("addressTextCtrl", address);
    // The whole address stays readable: the field is at least as wide as its text.
    if (auto* field = DialogParts::find<wxTextCtrl>(dialog, "addressTextCtrl"))
        field->SetMinSize(wxSize(field->GetTextExtent(address).x + 12, -1));
    setValue("serverNetworkInterfaceTextCtrl", server.interfaceName);
    setValue("serialNumberTextCtrl", loggedIn ? server.serverSerial : wxString());
    serverSerial = server.serverSerial;
    if (wxWindow* configure = control("configureButton")) {
        // The Configure handler is bound only for servers with remote admin; the others lose the
        // button.
        if (server.remoteAdmin)
            dialog.Bind(wxEVT_BUTTON, &ServerPropertiesController::handleConfigButtonClick, this,
                        XRCID("configureButton"));
        else
            configure->Hide();
    }
    if (serviceFrontEnd && latencyLink) latencyLink->Hide();
    const bool ignoreList = DialogTexts::serverHasIgnoreList(server.serverMajor, server.serverMinor);
    for (const char* name : {"ignoredDevicesLabel", "manageIgnoresLink"}) {
        wxWindow* item = control(name);
        if (!item) continue;
        if (ignoreList)
            item->Show();
        else
            item->SetMaxSize(wxSize(0, 0));
    }
}

void ServerPropertiesController::renderDynamicState(const wxString& name, bool available, bool enabled,
                                                    const std::array<uint8_t, 16>& id,
                                                    const std::array<uint8_t, 4>& pin, uint8_t status,
                                                    bool firstRender) {
    setValue("nameTextCtrl", name);
    // serverName is the text that the rename prompt starts from and compares against.
    serverName = name;
    auto* text = DialogParts::find<wxTextCtrl>(dialog, "nexlumeTextCtrl");
    auto* labelLink = DialogParts::find<wxHyperlinkCtrl>(dialog, "nexlumeLabelLink");
    auto* link = DialogParts::find<wxHyperlinkCtrl>(dialog, "nexlumeLink");
    auto* statusLink = DialogParts::find<wxHyperlinkCtrl>(dialog, "nexlumeStatusLink");
    if (text && labelLink && link && statusLink) {
        for (wxWindow* item : {static_cast<wxWindow*>(text), static_cast<wxWindow*>(labelLink),
                               static_cast<wxWindow*>(link), static_cast<wxWindow*>(statusLink)})
            item->Show(available);
        if (available) {
            const wxString address = DialogTexts::nexlumeAddress(id.data(), pin.data());
            // The address "<id>-<PIN>" splits at its first '-' into the id text and the PIN text.
            nexlumeIdText = address.BeforeFirst('-');
            nexlumePinText = address.AfterFirst('-');
            text->ChangeValue(address);
            nexlumeEnabled = enabled;
            // The status timer checks nexlumeAuthorized: a value still 0 when the timer fires
            // counts as no status reported.
            nexlumeAuthorized = status;
            text->SetMinSize(wxSize(250, 20));
            const DialogTexts::NexlumeRowLook look = DialogTexts::nexlumeRowLook(enabled, status, firstRender);
            // The tooltip and the status label change only when the look asks for it; the toggle
            // link's label always changes.
            if (look.setTooltip) text->SetToolTip(look.tooltip);
            if (look.setStatus) statusLink->SetLabel(look.status);
            link->SetLabel(look.link);
            labelLink->Show();
            // Showing the label and toggle links again undoes toggleNexlume's hiding once the
            // server's change is rendered.
            link->Show();
            text->SetForegroundColour(
                wxSystemSettings::GetColour(look.grey ? wxSYS_COLOUR_GRAYTEXT : wxSYS_COLOUR_WINDOWTEXT));
            if (look.waitForStatus && nexlumeStatusTimer) nexlumeStatusTimer->StartOnce(kStatusWaitMs);
        }
    }
    // Every render ends with a relayout, whether or not the Nexlume row changed.
    relayout();
}

void ServerPropertiesController::relayout() {
    // Focus returns to Close, then the layout is redone and the dialog is refit to its new
    // content.
    if (wxWindow* close = control("closeButton")) close->SetFocus();
    dialog.Layout();
    dialog.Refresh();
    DialogParts::fit(dialog);
}

void ServerPropertiesController::handleTimer(wxTimerEvent& event) {
    if (event.GetId() == kTickTimerId) {
        auto* field = DialogParts::find<wxTextCtrl>(dialog, "connectedForTextCtrl");
        if (!field || field->GetValue().empty()) return;
        // The text is read back and advanced by one: "125 sec" parses to 125 and becomes
        // connectedForText(126), so the count grows by ticks and is not recomputed from the clock.
        const long seconds = DialogTexts::leadingDecimal(field->GetValue());
        field->ChangeValue(DialogTexts::connectedForText(long(seconds + 1)));
    } else if (event.GetId() == kStatusTimerId) {
        // A nonzero status arrived in time, so there is nothing to do.
        if (nexlumeAuthorized != 0) return;
        if (auto* status = DialogParts::find<wxHyperlinkCtrl>(dialog, "nexlumeStatusLink"))
            status->SetLabel(Translations::getString("NEXLUME_UNAVAILABLE_FROM_SERVER"));
        // Only an enabled feature is asked to switch off.
        if (nexlumeEnabled) askServerToSwitchNexlumeOff();
        dialog.Layout();
        dialog.Refresh();
        DialogParts::fit(dialog);
    }
}

void ServerPropertiesController::handleDisableNexlume(wxThreadEvent& event) {
    // Skip lets the other receivers of the event run too.
    event.Skip();
    askServerToSwitchNexlumeOff();
}

void ServerPropertiesController::askServerToSwitchNexlumeOff() {
    wxLogMessage("Server %s did not report its Nexlume status: asking it to switch Nexlume off", serverSerial);
    Bus::post<EVT_TOGGLE_NEXLUME>(ToggleNexlumePayload(serverSerial, false));
}

void ServerPropertiesController::toggleNexlume() {
    // In a service front end the toggle is refused with a warning that names the action it would
    // have taken.
    if (serviceFrontEnd) {
        Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(
            MessageBoxEvent(wxString::Format("Cannot %s Nexlume when running the client as a service",
                                             nexlumeEnabled ? "stop" : "start"),
                            MessageBoxStyle::warning));
        return;
    }
    // The field shows the wait text and both links stay hidden until the next configuration change
    // re-renders the row.
    setValue("nexlumeTextCtrl", Translations::getString("WAIT_PLEASE_TEXT"));
    if (wxWindow* labelLink = control("nexlumeLabelLink")) labelLink->Hide();
    if (wxWindow* link = control("nexlumeLink")) link->Hide();
    // The request asks for the opposite of the last rendered nexlumeEnabled.
    Bus::post<EVT_TOGGLE_NEXLUME>(ToggleNexlumePayload(serverSerial, !nexlumeEnabled));
}

void ServerPropertiesController::handleNexlumeToggleHyperlinkClick(wxHyperlinkEvent&) { toggleNexlume(); }

void ServerPropertiesController::handleRenameServerHyperlinkClick(wxHyperlinkEvent&) {
    const wxString value = DialogParts::askText(&dialog, Translations::getString("RENAME_SERVER_MSG"), serverName);
    // Only a changed name is sent.
    if (value != serverName) Bus::post<EVT_PERFORM_RENAME_SERVER>(RenameServerPayload(serverSerial, value));
}

void ServerPropertiesController::handleConfigButtonClick(wxCommandEvent&) {
    if (serviceFrontEnd) {
        Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(
            MessageBoxEvent("Currently unavailable when running the client as a service", MessageBoxStyle::warning));
        return;
    }
    // The admin request carries this connection's id, and then the properties dialog closes.
    Bus::postNumber<EVT_SERVER_ADMIN_REQUEST>(connectionId);
    DialogParts::endModal(dialog, wxID_OK);
}

void ServerPropertiesController::handleLatencyHyperlinkClick(wxHyperlinkEvent&) {
    Bus::postSignal<EVT_SHOW_STATISTICS>();
    DialogParts::endModal(dialog, wxID_OK);
}

void ServerPropertiesController::handleManageIgnoresHyperlinkClick(wxHyperlinkEvent&) {
    Bus::post<EVT_DISPLAY_MANAGE_IGNORES_DIALOG>(AddressConnIdStringPayload(0, connectionId, ""));
    // The ignore-list dialog is requested by connection id, and this dialog closes.
    DialogParts::endModal(dialog, wxID_OK);
}

void ServerPropertiesController::handleNexlumeLabelHyperlinkClick(wxHyperlinkEvent&) {
    openWebPage(nexlumeInformationUrl);
}

void ServerPropertiesController::handleServerConfigChangeEvent(wxThreadEvent& event) {
    event.Skip();
    auto change = Bus::payloadOf<EVT_SERVER_CONFIG_CHANGE>(event);
    // A change without a payload, or one for another connection, is ignored.
    if (!change || change->connectionId != connectionId) return;
    renderDynamicState(change->serverName, change->nexlumeAvailable, change->nexlumeEnabled, change->nexlumeId,
                       change->nexlumePin, static_cast<uint8_t>(change->nexlumeAuthorized), false);
}

void ServerPropertiesController::handleModelNotice(const ClientModel::Notice& notice) {
    // The dialog closes when the model reports that this server's connection has closed.
    if (notice.kind == ClientModel::Notice::Server && notice.connectionId == connectionId &&
        notice.connectionState == ConnectionStateBits::closed)
        DialogParts::endModal(dialog, wxID_OK);
}

void ServerPropertiesController::handleCloseButtonClick(wxCommandEvent&) { DialogParts::endModal(dialog, wxID_OK); }
