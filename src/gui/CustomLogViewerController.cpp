#include "gui/CustomLogViewerController.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/display.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>
#include <wx/xrc/xmlres.h>

#include "dialogs/WindowPlacement.h"
#include "foundation/EventBus.h"
#include "foundation/Translations.h"
#include "foundation/LogItemEvent.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/MessageBoxStyle.h"
#include "foundation/PeerLog.h"
#include "gui/LogLineFormat.h"
#include "gui/TextEndView.h"

CustomLogViewerController::CustomLogViewerController(wxWindow* parent, const wxString& logTarget) {
    dialog_ = new wxDialog;
    if (!wxXmlResource::Get()->LoadDialog(dialog_, parent, "customLogViewer")) {
        // Without the layout the viewer is an empty window with a text, so the rest still works.
        dialog_->Create(parent, wxID_ANY, Translations::getString("SYSTEM_MESSAGES_DIALOG_TITLE"));
        new wxTextCtrl(dialog_, XRCID("logTextCtrl"), wxEmptyString, wxDefaultPosition, wxDefaultSize,
                       wxTE_MULTILINE | wxTE_READONLY);
    }
    text_ = wxDynamicCast(dialog_->FindWindow(XRCID("logTextCtrl")), wxTextCtrl);
    if (!logTarget.empty()) text_->AppendText(wxString::Format(Translations::getString("LOG_REDIRECTED_MSG"), logTarget));
    bindEvents();
    dialog_->Bind(wxEVT_BUTTON, &CustomLogViewerController::handleClearButtonClick, this, XRCID("clearButton"));
    dialog_->Bind(wxEVT_BUTTON, &CustomLogViewerController::handleCopyButtonClick, this, XRCID("copyButton"));
    dialog_->Bind(wxEVT_BUTTON, &CustomLogViewerController::handleCloseButtonClick, this, XRCID("closeButton"));
    // The close box only hides the window.
    dialog_->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
        if (event.CanVeto()) event.Veto();
        dialog_->Hide();
    });
    dialog_->SetEscapeId(XRCID("closeButton"));  // Escape closes (hides) the window like its Close button
    dialog_->SetSize(550, 250);
    TextEndView::followEnd(*text_);
}

void CustomLogViewerController::placeBesideParent() {
    wxWindow* parent = dialog_->GetParent();
    if (!parent) return;
    // Where the main window is when the viewer first shows (not where it was while it was being built), its
    // top left half-way along the main window and a little above it, kept on the main window's screen.
    const wxRect main = parent->GetScreenRect();
    const int display = wxDisplay::GetFromWindow(parent);
    const wxRect screen = wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea();
    const wxSize size = dialog_->GetSize();
    wxPoint at(main.x + main.width / 2, main.y - 30);
    at.x = std::max(screen.x, std::min(at.x, screen.GetRight() + 1 - size.x));
    at.y = std::max(screen.y, std::min(at.y, screen.GetBottom() + 1 - size.y));
    WindowPlacement::moveTo(*dialog_, at);
}



CustomLogViewerController::~CustomLogViewerController() {
    unbindEvents();
    dialog_->Destroy();
}

void CustomLogViewerController::bindEvents() {
    if (!subscriptions_.empty()) return;
    subscriptions_.add<EVT_LOGGED_ITEM>(this, &CustomLogViewerController::handleLoggedItem);
    subscriptions_.add<EVT_LOG_CLEARED>(this, &CustomLogViewerController::handleLogCleared);
    subscriptions_.add<EVT_SHOW_SYSTEM_MESSAGES>(this, &CustomLogViewerController::handleShow);
    subscriptions_.add<EVT_SCROLL_SYSTEM_MESSAGES>(this, &CustomLogViewerController::handleScrollSysMsgs);
}

void CustomLogViewerController::unbindEvents() { subscriptions_.clear(); }

void CustomLogViewerController::shutdown() { unbindEvents(); }

void CustomLogViewerController::show() {
    if (waitingForParent_) return;  // the first showing comes once the main window stands at its place
    if (placed_) {
        bringForward();
        return;
    }
    // Beside the main window once it stands at its place: while a window manager is only placing it, it is
    // not where it will be (a window of a few pixels at the screen's top left).
    auto* parent = dynamic_cast<wxTopLevelWindow*>(dialog_->GetParent());
    if (!parent || !parent->IsShown() || parent->IsIconized()) {
        showFirst();
        return;
    }
    waitingForParent_ = true;
    wxWeakRef<CustomLogViewerController> self(this);
    WindowPlacement::whenPlaced(*parent, [self] {
        if (!self) return;
        self->waitingForParent_ = false;
        self->showFirst();
    });
}

void CustomLogViewerController::showFirst() {
    placed_ = true;
    placeBesideParent();
    bringForward();
}

void CustomLogViewerController::bringForward() {
    dialog_->Show();
    if (dialog_->IsIconized()) dialog_->Iconize(false);
    dialog_->Raise();
    dialog_->SetFocus();
    Bus::postSignal<EVT_SCROLL_SYSTEM_MESSAGES>();
}

void CustomLogViewerController::handleLoggedItem(wxThreadEvent& event) {
    event.Skip();
    auto item = Bus::payloadOf<EVT_LOGGED_ITEM>(event);
    if (!item) return;
    text_->AppendText(LogLineFormat::line(item->level, item->info.timestamp, item->msg));
    // What a server or a retry causes is kept without taking the keyboard: the user did not ask for it, and
    // such a cause may repeat without end.
    if (LogLineFormat::raisesViewer(item->level) && !PeerLog::isPeerCaused(item->info)) show();
}

void CustomLogViewerController::handleLogCleared(wxThreadEvent& event) {
    event.Skip();
    text_->Clear();
}

void CustomLogViewerController::handleShow(wxThreadEvent&) { show(); }

// Brings the end of the text into view (the newest lines).
void CustomLogViewerController::handleScrollSysMsgs(wxThreadEvent&) { TextEndView::scrollToEnd(*text_); }

void CustomLogViewerController::handleClearButtonClick(wxCommandEvent&) { Bus::postSignal<EVT_CLEAR_LOG>(); }

void CustomLogViewerController::handleCopyButtonClick(wxCommandEvent&) {
    wxClipboard* clipboard = wxTheClipboard;
    if (!clipboard->Open()) {
        Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(MessageBoxEvent("Failed to open the clipboard", MessageBoxStyle::error));
        return;
    }
    clipboard->SetData(new wxTextDataObject(text_->GetValue()));
    clipboard->Close();
}

void CustomLogViewerController::handleCloseButtonClick(wxCommandEvent&) { dialog_->Hide(); }
