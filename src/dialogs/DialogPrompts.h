// DialogPrompts: the native prompts that the dialogs need (a message box, a question box and a file chooser),
// behind an interface so that window tests can answer them (a native message dialog cannot be closed from
// code).
// Text prompts are not here: they are generic text entry dialogs that tests drive directly.
// Main thread only; `parent` may be null.
#pragma once

#include <wx/string.h>

class wxWindow;

class DialogPrompts {
public:
    virtual ~DialogPrompts() = default;
    // A modal message box with the product caption and `style` (wx message-box bits); returns once closed.
    virtual void showMessage(wxWindow* parent, const wxString& text, long style) = 0;
    // A modal question with the product caption; the three buttons are relabelled with the texts given
    // (an empty text keeps the button's own label). Returns wxID_YES, wxID_NO or wxID_CANCEL (also when
    // the dialog is closed).
    virtual int askQuestion(wxWindow* parent, const wxString& text, long style, const wxString& yesLabel,
                            const wxString& noLabel, const wxString& cancelLabel) = 0;
    // A file-open dialog (the file must exist) with `message` and `wildcard`. True with the chosen path;
    // false when cancelled (`path` unchanged).
    virtual bool chooseFile(wxWindow* parent, const wxString& message, const wxString& wildcard, wxString* path) = 0;
};
