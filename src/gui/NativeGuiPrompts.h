// NativeGuiPrompts: GuiPrompts with native dialogs; the message list window is created once and kept.
#pragma once

#include "gui/GuiPrompts.h"

class wxDialog;
class wxListBox;

class NativeGuiPrompts : public GuiPrompts {
public:
    void showMessage(wxWindow* parent, const wxString& text, long style) override;
    void addListedMessage(wxWindow* parent, const wxString& text, long style) override;
    bool askPassword(wxWindow* parent, const wxString& prompt, wxString* password, bool* save) override;

private:
    wxDialog* listWindow_ = nullptr;  // owned by the toolkit (child of the main window)
    wxListBox* list_ = nullptr;
};
