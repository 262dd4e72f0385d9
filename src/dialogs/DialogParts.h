// DialogParts: what every dialog controller does with its window: load a dialog of the embedded layout by
// name, find its named controls, and ask for a text. Main thread only.
#pragma once

#include <wx/dialog.h>
#include <wx/string.h>
#include <wx/xrc/xmlres.h>

namespace DialogParts {

// Loads the layout's dialog `name` into `dialog` with `parent`. When the layout lacks it (the layout is
// not loaded), an empty dialog is created instead and false is returned, so the caller's controls are
// missing: every caller checks the controls it finds.
bool load(wxDialog& dialog, wxWindow* parent, const char* name);

// The named control of `dialog` as a T, or null.
template <class T>
T* find(wxDialog& dialog, const char* name) {
    return dynamic_cast<T*>(dialog.FindWindow(XRCID(name)));
}

// A modal text entry (a generic dialog, so tests can drive it) with the product caption, OK and Cancel.
// Returns the entered text on OK and `initial` on Cancel or close.
wxString askText(wxWindow* parent, const wxString& message, const wxString& initial);

// Ends the dialog's modal loop with `code`; nothing when the loop has already been asked to end (two
// closing events in one batch).
void endModal(wxDialog& dialog, int code);

// Shows the dialog modally over its parent: fitted (unless `fit` is false), centred both ways.
int runModal(wxDialog& dialog, bool fit = true);

}  // namespace DialogParts
