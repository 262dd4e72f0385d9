/*
 * Shows one device's properties modally and keeps them current until the dialog closes. The
 * constructor loads the layout, fills the fields through setupUI, binds its handlers and blocks in
 * the modal loop, then stops the timer and unbinds before the dialog member is destroyed. Model
 * notices for the same connection and address refresh the fields or end the loop. A time-in-use
 * answer for this device sets sinceTime and secondsInUse, appends the since line and starts a
 * one-second timer. Each tick then rewrites that last line of the in-use label.
 */
#include "dialogs/DevicePropertiesController.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "dialogs/DialogParts.h"
#include "dialogs/DialogTexts.h"
#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/Application.h"
#include "foundation/DeviceEvent.h"
#include "foundation/GetTimeInUseAckPayload.h"
#include "foundation/Translations.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/MessageBoxStyle.h"
#include "foundation/SetDeviceNicknamePayload.h"
#include "foundation/StateBits.h"

namespace {
// handleTimer ignores timer events with any other id.
const int kTickTimerId = 1;
// One tick per second, matching the single second that handleTimer adds to secondsInUse.
const int kTickMs = 1000;
}  // namespace

DevicePropertiesController::DevicePropertiesController(Application* application, wxWindow* parent,
                                                       const ClientModel& model, const DeviceTreeItemData& device,
                                                       uint8_t serverMajor, uint8_t serverMinor,
                                                       uint8_t serverRevision)
    : parent(parent),
      itemData(device),
      application(application),
      model(model),
      serverMajor(serverMajor),
      serverMinor(serverMinor),
      serverRevision(serverRevision) {
    // When the layout lacks the dialog, the controls are missing, so every lookup below is checked
    // for null.
    DialogParts::load(dialog, parent, "devicePropertiesDialog");
    inUseLabel = DialogParts::find<wxStaticText>(dialog, "inUseLabel");
    dialog.SetEscapeId(XRCID("closeButton"));  // Escape presses Close
    setupUI(device);
    bindEvents();
    // Blocks until Close, Escape, a closed connection or a vanished device ends the loop; the
    // steps after it run before any member is destroyed, so no timer tick or bus event can reach a
    // dialog that is going away.
    DialogParts::runModal(dialog);
    stopTickTimer();
    unbindEvents();
}

// Repeats the teardown for a controller whose modal loop never ran; stopTickTimer does nothing
// when no timer runs.
DevicePropertiesController::~DevicePropertiesController() {
    stopTickTimer();
    unbindEvents();
}

// A control the layout lacks is skipped; ChangeValue sets the text without sending a text-changed
// event.
void DevicePropertiesController::setValue(const char* control, const wxString& text) {
    if (auto* field = DialogParts::find<wxTextCtrl>(dialog, control)) field->ChangeValue(text);
}

// Runs at construction and again on each model notice for this device, so the in-use text and the
// fields follow the model's record.
void DevicePropertiesController::setupUI(const DeviceTreeItemData& device) {
    itemData.copyIn(device);
    const wxString inUse = DialogTexts::deviceInUseText(itemData);
    if (inUseLabel) inUseLabel->SetLabel(inUse);
    // A device that is no longer in use stops the elapsed count; a device still in use asks the
    // server again, and the answer appends a fresh since line.
    if (!DialogTexts::deviceInUse(itemData)) stopTickTimer();
    if (DialogTexts::deviceInUse(itemData) &&
        DialogTexts::serverKnowsTimeInUse(serverMajor, serverMinor, serverRevision))
        Bus::post<EVT_GET_TIME_IN_USE>(AddressConnIdStringPayload(itemData.address, itemData.connectionId, ""));
    // The name field shows the nickname, or the product name when no nickname is set.
    setValue("nameTextCtrl", itemData.nickname.empty() ? itemData.product : itemData.nickname);
    setValue("vendorTextCtrl", itemData.vendor);
    setValue("productTextCtrl", itemData.product);
    // Zero-padded upper-case hex, e.g. an idVendor of 0x5 shows as "0x0005".
    setValue("vendorIdTextCtrl", wxString::Format("0x%04X", unsigned(itemData.idVendor)));
    setValue("productIdTextCtrl", wxString::Format("0x%04X", unsigned(itemData.idProduct)));
    setValue("serialTextCtrl", itemData.deviceSerial);
    setValue("addressTextCtrl", wxString::Format("%u", unsigned(itemData.address)));
    if (auto* icon = DialogParts::find<wxStaticBitmap>(dialog, "bitmapImage"))
        icon->SetBitmap(wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_MESSAGE_BOX));
}

void DevicePropertiesController::bindEvents() {
    dialog.Bind(wxEVT_TIMER, &DevicePropertiesController::handleTimer, this);
    dialog.Bind(wxEVT_BUTTON, &DevicePropertiesController::handleCloseButtonClick, this, XRCID("closeButton"));
    dialog.Bind(wxEVT_HYPERLINK, &DevicePropertiesController::handleRenameDeviceHyperlinkClick, this,
                XRCID("renameDeviceLink"));
    // The lambda captures this; modelListening keeps the subscription until unbindEvents ends it.
    modelListening = model.listen([this](const ClientModel::Notice& notice) { handleModelNotice(notice); });
    subscriptions.add<EVT_GET_TIME_IN_USE_ACK>(this, &DevicePropertiesController::handleGetTimeInUseAck);
}

void DevicePropertiesController::unbindEvents() {
    modelListening.end();
    subscriptions.clear();
    dialog.Unbind(wxEVT_TIMER, &DevicePropertiesController::handleTimer, this);
    dialog.Unbind(wxEVT_BUTTON, &DevicePropertiesController::handleCloseButtonClick, this, XRCID("closeButton"));
    dialog.Unbind(wxEVT_HYPERLINK, &DevicePropertiesController::handleRenameDeviceHyperlinkClick, this,
                  XRCID("renameDeviceLink"));
}

void DevicePropertiesController::startTickTimer() {
    // Starting twice keeps the running timer, so repeated answers do not stack timers.
    if (tickTimer) return;
    tickTimer.reset(new wxTimer(&dialog, kTickTimerId));
    tickTimer->Start(kTickMs);
}

void DevicePropertiesController::stopTickTimer() {
    if (!tickTimer) return;
    tickTimer->Stop();
    tickTimer.reset();
}

wxString DevicePropertiesController::calcSinceString() const { return DialogTexts::sinceLine(sinceTime, secondsInUse); }

void DevicePropertiesController::handleTimer(wxTimerEvent& event) {
    if (event.GetId() != kTickTimerId || !inUseLabel) return;
    ++secondsInUse;
    const wxString label = inUseLabel->GetLabel();
    // Keeps everything before the last newline and replaces the since line that the ack appended,
    // e.g. with secondsInUse now 61 the line ends in "00:01:01".
    inUseLabel->SetLabel(label.BeforeLast('\n') + "\n" + calcSinceString());
    DialogParts::fit(dialog);
}

void DevicePropertiesController::handleCloseButtonClick(wxCommandEvent&) { DialogParts::endModal(dialog, wxID_OK); }

void DevicePropertiesController::handleRenameDeviceHyperlinkClick(wxHyperlinkEvent&) {
    const wxString value =
        DialogParts::askText(parent, Translations::getString("PLEASE_ENTER_NICKNAME_FOR_DEVICE"), itemData.nickname);
    // askText returns the old nickname on Cancel, so Cancel and an unchanged entry both post
    // nothing.
    if (value == itemData.nickname) return;
    // A nickname containing a comma is refused with a warning and nothing is sent.
    if (value.Find(',') != wxNOT_FOUND) {
        Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(
            MessageBoxEvent(Translations::getString("NICKNAME_COMMA_ERROR"), MessageBoxStyle::warning));
        return;
    }
    // With the setting on, the ids go out as 0xFFFF and the serial empty, so only the address and
    // connection id are specific to this device; otherwise its vendor id, product id and serial go
    // along.
    if (application->configReadBool("/General/QualifyNicknameByAddress", false))
        Bus::post<EVT_SET_DEVICE_NICKNAME>(
            SetDeviceNicknamePayload(itemData.address, itemData.connectionId, 0xFFFF, 0xFFFF, "", value));
    else
        Bus::post<EVT_SET_DEVICE_NICKNAME>(SetDeviceNicknamePayload(itemData.address, itemData.connectionId,
                                                                    itemData.idVendor, itemData.idProduct,
                                                                    itemData.deviceSerial, value));
}

void DevicePropertiesController::handleModelNotice(const ClientModel::Notice& notice) {
    // Notices for other connections are ignored; a server notice for this connection only matters
    // when it reports closed.
    if (notice.connectionId != itemData.connectionId) return;
    if (notice.kind == ClientModel::Notice::Server) {
        if (notice.connectionState == ConnectionStateBits::closed) DialogParts::endModal(dialog, wxID_OK);
        return;
    }
    if (notice.address != itemData.address) return;
    const ClientModel::Device* device = model.device(itemData.connectionId, itemData.address);
    if (!device) {
        DialogParts::endModal(dialog, wxID_OK);  // the device has gone
        return;
    }
    // Rebuilt from the model's record, keeping the COM port name that the record does not carry.
    setupUI(DeviceTreeItemData(device->record, itemData.comPortName));
    DialogParts::fit(dialog);
}

void DevicePropertiesController::handleGetTimeInUseAck(wxThreadEvent& event) {
    // Skip lets other handlers of the same ack still receive it.
    event.Skip();
    auto ack = Bus::payloadOf<EVT_GET_TIME_IN_USE_ACK>(event);
    // Another device's answer (another dialog's or a script's question) is not this device's time.
    if (!ack || ack->address != itemData.address || ack->connectionId != itemData.connectionId || !inUseLabel) return;
    secondsInUse = ack->timeInUse;
    // Counts back from now, e.g. at 12:00:00 an answer of 90 seconds gives 11:58:30.
    sinceTime = wxDateTime(time_t(wxDateTime::Now().GetTicks())) - wxTimeSpan::Seconds(secondsInUse);
    // Appends the since line as the label's last line, the line handleTimer replaces on each tick.
    inUseLabel->SetLabel(inUseLabel->GetLabel() + wxString::Format("\n%s", calcSinceString()));
    DialogParts::fit(dialog);
    startTickTimer();
}
