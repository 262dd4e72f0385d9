/*
 * Builds a modal notice from QuestionBox's message row and a single OK button; without a parent
 * the box also stays on top. OK is the escape id, so Escape and the close box end it like OK, and
 * show() drops ShowModal's result because OK is the only answer.
 */
#include "dialogs/NoticeBox.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include "dialogs/QuestionBox.h"
#include "dialogs/WindowPlacement.h"
#include "foundation/ProductInfo.h"

namespace {
const int kBorder = 12;
}

NoticeBox::NoticeBox(wxWindow* parent, const wxString& text, long style)
    : wxDialog(parent, wxID_ANY, ProductInfo::clientName, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | (parent ? 0 : wxSTAY_ON_TOP)) {
    auto* buttons = new wxStdDialogButtonSizer;
    auto* ok = new wxButton(this, wxID_OK);
    buttons->AddButton(ok);
    buttons->Realize();
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(QuestionBox::messageRow(this, text, style), 1, wxEXPAND);
    all->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, kBorder);
    SetSizerAndFit(all);
    SetEscapeId(wxID_OK);
    ok->SetDefault();
    ok->SetFocus();
    WindowPlacement::centre(*this);
}

void NoticeBox::show() { ShowModal(); }
