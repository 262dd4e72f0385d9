// DialogParts: what every dialog controller does with its window: load a dialog of the embedded layout by
// name, find its named controls, and ask for a text. Main thread only.
#pragma once

#include <wx/dialog.h>
#include <wx/string.h>
#include <wx/xrc/xmlres.h>

class wxListBox;

namespace DialogParts {

// The widest a window may grow on the screen that shows `window` (its work area less a margin).
int widestAllowed(const wxWindow& window);

// Loads the layout's dialog `name` into `dialog` with `parent`. The layout's size becomes the dialog's
// smallest size, so fitting only ever grows it. When the layout lacks it (the layout is not loaded), an
// empty dialog is created instead and false is returned, so the caller's controls are missing: every
// caller checks the controls it finds.
bool load(wxDialog& dialog, wxWindow* parent, const char* name);

// Fits the dialog to its contents so that every text shows whole: each one-line text field is at least
// as wide as its value (the value of a field in a notebook page too), each notebook as wide as all of its
// tabs, the dialog as wide as its title; the dialog no wider than the screen (a field's value longer than
// that scrolls). Never smaller than the layout's size (see load). Each notebook page is laid out at its
// own size before the dialog shows.
void fit(wxDialog& dialog);

// Widens the dialog, when it is narrower, until its title shows whole beside the window manager's icon and
// buttons (capped at the screen's width). Never narrows it.
void widenToTitle(wxDialog& dialog);

// The named control of `dialog` as a T, or null.
template <class T>
T* find(wxDialog& dialog, const char* name) {
    return dynamic_cast<T*>(dialog.FindWindow(XRCID(name)));
}

// A modal text entry (a generic dialog, so tests can drive it) with the product caption, OK and Cancel.
// Returns the entered text on OK and `initial` on Cancel or close; `confirmed` (when not null) tells
// whether OK ended it.
wxString askText(wxWindow* parent, const wxString& message, const wxString& initial, bool* confirmed = nullptr);

// Removes row `index` of `list` and leaves no row selected: the toolkit selects the row that moves into a
// removed one's place, and a second Remove must not delete an entry the user never chose.
void removeRow(wxListBox& list, unsigned index);

// Ends the dialog's modal loop with `code`; nothing when the loop has already been asked to end (two
// closing events in one batch).
void endModal(wxDialog& dialog, int code);

// Shows the dialog modally over its parent: fitted (see fit), centred both ways.
int runModal(wxDialog& dialog);

}  // namespace DialogParts
