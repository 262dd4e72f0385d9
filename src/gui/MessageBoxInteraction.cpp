#include "gui/MessageBoxInteraction.h"

#include <wx/msgdlg.h>

#include "foundation/ProductInfo.h"

void MessageBoxInteraction::showMessage(const wxString& text, long style, bool standalone) {
    long flags = style | (standalone ? (wxDIALOG_NO_PARENT | wxSTAY_ON_TOP) : 0);
    wxMessageDialog dialog(nullptr, text, ProductInfo::clientName, flags);
    dialog.ShowModal();
}

int MessageBoxInteraction::askYesNo(const wxString& text, long style) {
    return wxMessageBox(text, ProductInfo::clientName, style);
}
