#include "gui/GUIController.h"

#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/sstream.h>
#include <wx/stattext.h>
#include <wx/treectrl.h>
#include <wx/xml/xml.h>
#include <wx/xrc/xmlres.h>

#include "foundation/Application.h"
#include "foundation/ProductInfo.h"
#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/AppExitRequestPayload.h"
#include "foundation/EmbeddedResources.h"
#include "foundation/EventBus.h"
#include "foundation/Globals.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/RequestDevicePasswordPayload.h"

namespace {
// Loads the embedded layouts once per process.
bool loadLayouts() {
    static bool loaded = false;
    if (loaded) return true;
    wxString text = getDataFromBinary("UserInterface.xrc");
    if (text.empty()) return false;
    wxXmlResource::Get()->InitAllHandlers();
    wxStringInputStream stream(text);
    auto* document = new wxXmlDocument(stream);
    if (!document->IsOk()) {
        delete document;
        return false;
    }
    loaded = wxXmlResource::Get()->LoadDocument(document, "UserInterface.xrc");
    return loaded;
}
}  // namespace

GUIController::GUIController(const wxString& name, Application* app, bool adminMode, GuiPrompts* prompts)
    : Controller(name, app, adminMode), prompts_(prompts ? prompts : createNativeGuiPrompts()) {
    frame_ = buildMainFrame();
    app->guiActive = true;
    bindEvents();
}

GUIController::~GUIController() {
    unbindEvents();
    if (frame_) frame_->Destroy();
}

wxFrame* GUIController::buildMainFrame() {
    wxFrame* frame = nullptr;
    if (loadLayouts()) frame = wxXmlResource::Get()->LoadFrame(nullptr, "MainFrame");
    if (!frame) {
        frame = new wxFrame(nullptr, wxID_ANY, ProductInfo::clientName, wxDefaultPosition, wxSize(420, 520));
        new wxStaticText(frame, wxID_ANY, Globals::getString("TREE_ROOT_LABEL"));
    }
    if (auto* tree = wxDynamicCast(frame->FindWindow("ServerTree"), wxTreeCtrl))
        tree->AddRoot(Globals::getString("TREE_ROOT_LABEL"));
    frame->SetMinSize(wxSize(320, 400));
    frame->SetSize(wxSize(420, 520));
    int x = static_cast<int>(app->configReadLong("/General/MainFrameX", -1));
    int y = static_cast<int>(app->configReadLong("/General/MainFrameY", -1));
    if (x >= 0 && y >= 0) frame->Move(x, y);
    // Closing the window is an exit request that asks first while devices are in use.
    frame->Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent& event) {
        if (event.CanVeto()) event.Veto();
        Bus::post<EVT_APP_EXIT_REQUEST>(AppExitRequestPayload(true));
    });
    return frame;
}

void GUIController::start() {
    bool minimized = app->startMinimized || app->configReadBool("/General/AutoMinimize", false);
    frame_->Show();
    if (minimized) frame_->Iconize(true);
}

void GUIController::shutdown() {
    unbindEvents();
    if (!frame_) return;
    wxPoint position = frame_->GetPosition();
    app->configWriteInt("/General/MainFrameX", position.x, false);
    app->configWriteInt("/General/MainFrameY", position.y, true);
}

void GUIController::bindEvents() {
    if (bound_) return;
    subscriptions_.add<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(this, &GUIController::handleDisplaySingleMessageBox);
    subscriptions_.add<EVT_DISPLAY_COALESCABLE_MESSAGE_BOX>(this, &GUIController::handleDisplayCoalescableMessageBox);
    subscriptions_.add<EVT_DISPLAY_MAINFRAME>(this, &GUIController::handleDisplayMainframe);
    subscriptions_.add<EVT_HIDE_MAINFRAME>(this, &GUIController::handleHideMainFrame);
    subscriptions_.add<EVT_REQUEST_DEVICE_PASSWORD>(this, &GUIController::handleRequestDevicePassword);
    bound_ = true;
}

void GUIController::unbindEvents() {
    if (!bound_) return;
    subscriptions_.clear();
    bound_ = false;
}

void GUIController::handleDisplaySingleMessageBox(wxThreadEvent& event) {
    if (auto message = Bus::payloadOf<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(event))
        prompts_->showMessage(frame_, message->text, static_cast<long>(message->style));
}

void GUIController::handleDisplayCoalescableMessageBox(wxThreadEvent& event) {
    if (auto message = Bus::payloadOf<EVT_DISPLAY_COALESCABLE_MESSAGE_BOX>(event))
        prompts_->addListedMessage(frame_, message->text, static_cast<long>(message->style));
}

void GUIController::handleDisplayMainframe(wxThreadEvent&) {
    if (frame_->IsIconized()) frame_->Iconize(false);
    frame_->Show();
    frame_->Raise();
}

void GUIController::handleHideMainFrame(wxThreadEvent&) { frame_->Hide(); }

void GUIController::handleRequestDevicePassword(wxThreadEvent& event) {
    auto request = Bus::payloadOf<EVT_REQUEST_DEVICE_PASSWORD>(event);
    if (!request) return;
    wxString password;
    bool save = false;
    if (!prompts_->askPassword(frame_, Globals::getString("ENTER_PASSWORD"), &password, &save) || password.empty())
        return;
    AddressConnIdStringPayload answer(request->address, request->connectionId, password);
    if (save) Bus::post<EVT_LOCAL_SAVE_DEVICE_PASSWORD>(answer);
    Bus::post<EVT_SET_DEVICE_PASSWORD>(answer);
}
