/*
 * Builds the Yes/No/Cancel box from plain controls. messageRow lays out the icon and text, the
 * constructor adds the buttons, and the static defaultAnswer and safeAnswer turn the style bits
 * into the answers for Return and Escape. Every button ends the modal loop with its own id, which
 * ask() returns.
 */
#include "dialogs/QuestionBox.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "dialogs/WindowPlacement.h"
#include "foundation/ProductInfo.h"

namespace {
const int kBorder = 12;
// The text wraps at this width, so that a long question makes a taller box, not one as wide as the screen.
const int kWrapWidth = 420;

// The bits are checked in order of precedence, so a style with both wxICON_ERROR and
// wxICON_WARNING gets the error icon; a style with no icon bit gets information.
wxArtID iconOf(long style) {
    if (style & wxICON_ERROR) return wxART_ERROR;
    if (style & wxICON_WARNING) return wxART_WARNING;
    if (style & wxICON_QUESTION) return wxART_QUESTION;
    return wxART_INFORMATION;
}

wxButton* addButton(wxStdDialogButtonSizer* buttons, wxWindow* parent, int id, const wxString& label) {
    auto* button = new wxButton(parent, id, label);
    buttons->AddButton(button);
    return button;
}
}  // namespace

wxSizer* QuestionBox::messageRow(wxWindow* box, const wxString& text, long style) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticBitmap(box, wxID_ANY, wxArtProvider::GetBitmap(iconOf(style), wxART_MESSAGE_BOX)), 0,
             wxALL | wxALIGN_TOP, kBorder);
    auto* texts = new wxBoxSizer(wxVERTICAL);
    // Only the first blank line splits: "Saved", two newlines, "Ready", two newlines, "More" gives
    // the bold headline "Saved", and the rest "Ready" and "More" keeps its own blank line.
    const size_t blank = text.find("\n\n");
    wxString rest = text;
    if (blank != wxString::npos) {
        auto* headline = new wxStaticText(box, wxID_ANY, text.substr(0, blank));
        headline->SetFont(headline->GetFont().Bold());
        headline->Wrap(kWrapWidth);
        texts->Add(headline, 0, wxBOTTOM, kBorder);
        // The offset of 2 skips both newlines of the blank line.
        rest = text.substr(blank + 2);
    }
    auto* label = new wxStaticText(box, wxID_ANY, rest);
    label->Wrap(kWrapWidth);
    texts->Add(label);
    row->Add(texts, 1, wxTOP | wxBOTTOM | wxRIGHT | wxALIGN_CENTER_VERTICAL, kBorder);
    return row;
}

int QuestionBox::defaultAnswer(long style) {
    // wxCANCEL_DEFAULT counts only together with wxCANCEL, because without wxCANCEL there is no
    // Cancel button to make the default.
    if ((style & wxCANCEL_DEFAULT) && (style & wxCANCEL)) return wxID_CANCEL;
    if (style & wxNO_DEFAULT) return wxID_NO;
    return wxID_YES;
}

// Escape gives wxID_CANCEL when the box has a Cancel button, and wxID_NO otherwise.
int QuestionBox::safeAnswer(long style) { return (style & wxCANCEL) ? wxID_CANCEL : wxID_NO; }

QuestionBox::QuestionBox(wxWindow* parent, const wxString& text, long style, const Labels& labels)
    : wxDialog(parent, wxID_ANY, ProductInfo::clientName, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU) {
    wxSizer* message = messageRow(this, text, style);

    auto* buttons = new wxStdDialogButtonSizer;
    wxButton* yes = addButton(buttons, this, wxID_YES, labels.yes);
    wxButton* no = addButton(buttons, this, wxID_NO, labels.no);
    wxButton* cancel = (style & wxCANCEL) ? addButton(buttons, this, wxID_CANCEL, labels.cancel) : nullptr;
    buttons->Realize();

    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(message, 1, wxEXPAND);
    all->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, kBorder);
    SetSizerAndFit(all);

    // Each button answers with its own id; Escape and the close box press the safe one.
    Bind(wxEVT_BUTTON, &QuestionBox::handleButton, this, wxID_YES);
    Bind(wxEVT_BUTTON, &QuestionBox::handleButton, this, wxID_NO);
    Bind(wxEVT_BUTTON, &QuestionBox::handleButton, this, wxID_CANCEL);
    SetEscapeId(safeAnswer(style));
    const int answer = defaultAnswer(style);
    // chosen is never null: defaultAnswer gives wxID_CANCEL only when wxCANCEL is set, and that is
    // exactly when the cancel button exists.
    wxButton* chosen = answer == wxID_CANCEL ? cancel : answer == wxID_NO ? no : yes;
    chosen->SetDefault();
    chosen->SetFocus();
    WindowPlacement::centre(*this);
}

int QuestionBox::ask() { return ShowModal(); }

void QuestionBox::handleButton(wxCommandEvent& event) {
    // EndModal runs only while the box is modal, so a click on a box shown without ShowModal does
    // nothing.
    if (IsModal()) EndModal(event.GetId());
}
