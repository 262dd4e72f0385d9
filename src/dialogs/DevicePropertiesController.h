// DevicePropertiesController: the properties of one shared device (names, ids, serial, address, who uses
// it), its nickname prompt, and, for a device in use on a server that answers the question (4.3.8 on),
// since when it is in use with the elapsed time counting up each second.
//
// Follows its device through the window's ClientModel: a change notice for its device refreshes it from the
// model's record (a device the model no longer holds closes it), a notice that its connection closed
// closes it. EVT_GET_TIME_IN_USE_ACK for its own device starts the elapsed time. The constructor runs the
// dialog modally; when the loop ends the timer stops and the bindings go, before the dialog is destroyed.
// Main thread only; `application`, `parent` and `model` are not owned.
#pragma once

#include <cstdint>
#include <memory>

#include <wx/datetime.h>
#include <wx/dialog.h>
#include <wx/timer.h>

#include "core/ClientModel.h"
#include "dialogs/TreeItemData.h"
#include "foundation/EventBus.h"

class Application;
class wxHyperlinkEvent;
class wxStaticText;

class DevicePropertiesController : public wxObject {
public:
    DevicePropertiesController(Application* application, wxWindow* parent, const ClientModel& model,
                               const DeviceTreeItemData& device, uint8_t serverMajor, uint8_t serverMinor,
                               uint8_t serverRevision);
    ~DevicePropertiesController() override;

private:
    void setupUI(const DeviceTreeItemData& device);
    void bindEvents();
    void unbindEvents();
    void startTickTimer();
    void stopTickTimer();
    wxString calcSinceString() const;
    void setValue(const char* control, const wxString& text);

    void handleTimer(wxTimerEvent& event);
    void handleCloseButtonClick(wxCommandEvent& event);
    void handleRenameDeviceHyperlinkClick(wxHyperlinkEvent& event);
    void handleModelNotice(const ClientModel::Notice& notice);
    void handleGetTimeInUseAck(wxThreadEvent& event);

    wxDialog dialog;
    wxWindow* parent;
    DeviceTreeItemData itemData;
    Application* application;
    const ClientModel& model;
    std::unique_ptr<wxTimer> tickTimer;  // null while no elapsed time runs
    wxDateTime sinceTime;
    int64_t secondsInUse = 0;
    uint8_t serverMajor, serverMinor, serverRevision;
    wxStaticText* inUseLabel = nullptr;  // owned by the dialog
    ClientModel::Listening modelListening;
    Bus::Subscriptions subscriptions;
};
