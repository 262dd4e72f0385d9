// QuestionBox: a modal question with Yes and No, and Cancel when the style asks for it (wx message-box
// bits), built from plain controls so that its keys follow the question instead of the toolkit's native
// box (which focuses Yes whatever the default, and answers Escape with a code callers mistook for Yes):
// - Return answers with the default button, which has the keyboard focus when the box opens: Cancel with
//   wxCANCEL_DEFAULT, No with wxNO_DEFAULT, else Yes;
// - Escape and the close box give the safe answer: Cancel when the box has it, else No, whatever the
//   buttons are labelled (a No relabelled "Yes, never prompt" is not the safe answer).
// The caption is the product's; the icon follows the style (error, warning, question, information, in
// that order of precedence). The box opens centred on its parent, or on the screen without one.
// Main thread only; `parent` may be null and is not owned.
#pragma once

#include <wx/dialog.h>

class QuestionBox : public wxDialog {
public:
    // An empty label keeps the button's own ("Yes", "No", "Cancel").
    struct Labels {
        wxString yes, no, cancel;
    };

    QuestionBox(wxWindow* parent, const wxString& text, long style, const Labels& labels = Labels());

    // Shows the box and waits for the answer: wxID_YES, wxID_NO or wxID_CANCEL.
    int ask();

    // The answer of Return (the default button) and of Escape or the close box, for `style`.
    static int defaultAnswer(long style);
    static int safeAnswer(long style);
    // The box's message row, which NoticeBox shares: the icon of `style` beside `text`, wrapped to the box's
    // width; a text whose first paragraph is followed by a blank line shows that paragraph as a bold
    // headline above the rest. The row's sizer, its controls children of `box`.
    static wxSizer* messageRow(wxWindow* box, const wxString& text, long style);

private:
    void handleButton(wxCommandEvent& event);
};
