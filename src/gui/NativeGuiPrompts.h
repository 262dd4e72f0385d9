// NativeGuiPrompts: GuiPrompts with the toolkit's own dialogs and pop-up menus.
#pragma once

#include "gui/GuiPrompts.h"

// Holds no state: each override builds its dialog or menu per call, so one instance can serve any
// number of prompts.
class NativeGuiPrompts : public GuiPrompts {
public:
    void showMessage(wxWindow* parent, const wxString& text, long style) override;
    // Returns the QuestionBox's own result code, not one mapped to wxYES or wxNO.
    int askQuestion(wxWindow* parent, const wxString& text, long style, const wxString& yesLabel,
                    const wxString& noLabel, const wxString& cancelLabel) override;
    bool askText(wxWindow* parent, const wxString& message, const wxString& initial, wxString* text) override;
    // Has no result, and both password and save are always written, so a caller cannot tell a
    // dismissed dialog by a return value.
    void askPassword(wxWindow* parent, const wxString& title, const wxString& message, const wxString& serverVersion,
                     bool askUser, bool hideSave, wxString* password, bool* save) override;
    bool chooseFile(wxWindow* parent, const wxString& message, const wxString& wildcard, wxString* path) override;
    void popupMenu(wxWindow* window, wxMenu* menu, const wxPoint& at) override;
};
