/*
 * Builds and runs the about box within the constructor. It loads the dialog from the layout
 * resources, binds the Statistics button and the link, fills the labels, then sizes and centres
 * the dialog and shows it modally. After ShowModal returns, a flag set by the Statistics handler
 * decides whether to post the statistics request. If loading fails, the constructor returns and
 * nothing is shown.
 */
#include "gui/AboutController.h"

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/hyperlink.h>
#include <wx/log.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include "dialogs/WindowPlacement.h"
#include "foundation/Application.h"
#include "foundation/EventBus.h"
#include "foundation/ProductInfo.h"

namespace {
template <class Control>
Control* control(wxDialog& dialog, const char* name) {
    // Yields null when the control is absent or of another type. Every caller checks for null, so
    // a layout lacking a control just skips that step.
    return dynamic_cast<Control*>(dialog.FindWindow(XRCID(name)));
}

void setPointSize(wxWindow* window, int points, bool bold) {
    wxFont font = window->GetFont();
    font.SetPointSize(points);
    if (bold) font.SetWeight(wxFONTWEIGHT_BOLD);
    window->SetFont(font);
}
}  // namespace

AboutController::AboutController(wxFrame* parent, Application* app) {
    if (!wxXmlResource::Get()->LoadDialog(&dialog, parent, "aboutDialog")) {
        wxLogError("The about box could not be loaded");
        return;
    }
    // Bound on the dialog by the button's id. The button's click travels up to the dialog, so the
    // binding holds even when the button is later hidden.
    dialog.Bind(wxEVT_BUTTON, &AboutController::handleStatisticsClicked, this, XRCID("statisticsButton"));
    if (app->flags.serviceFrontEnd)
        if (auto* button = control<wxButton>(dialog, "statisticsButton")) button->Hide();
    if (auto* label = control<wxStaticText>(dialog, "applicationLabel")) {
        label->SetLabel(wxString::Format("%s %s", ProductInfo::clientName, ProductInfo::version));
        setPointSize(label, 11, true);
    }
    if (auto* label = control<wxStaticText>(dialog, "descriptionLabel")) label->SetLabel(description);
    if (auto* label = control<wxStaticText>(dialog, "copyrightLabel")) label->SetLabel(notice);
    if (auto* link = control<wxHyperlinkCtrl>(dialog, "websiteLabel")) {
        link->SetLabel(website);
        link->SetURL(website);
        setPointSize(link, 10, false);
        link->Bind(wxEVT_HYPERLINK, &AboutController::handleWebsiteClicked, this);
    }
    dialog.Layout();
    dialog.SetSize(450, 450);
    WindowPlacement::centreOnScreen(dialog);
    // The flag is reset right before ShowModal, so only a click during this showing counts.
    statisticsRequested = false;
    dialog.ShowModal();
    // Posted after the modal loop has ended, so the statistics window opens once the about box is
    // gone.
    if (statisticsRequested) Bus::postSignal<EVT_SHOW_STATISTICS>();
}

void AboutController::handleStatisticsClicked(wxCommandEvent&) {
    statisticsRequested = true;
    // EndModal makes ShowModal return in the constructor. Closing the dialog any other way leaves
    // the flag false.
    dialog.EndModal(0);
}

// Consumed, so that the control does not open the address.
void AboutController::handleWebsiteClicked(wxHyperlinkEvent&) {}
