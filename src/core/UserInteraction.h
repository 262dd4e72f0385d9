// UserInteraction: the few modal interactions the core needs from a window toolkit (a message box, a
// yes/no question). The desktop shell installs a window implementation; without one (console shell,
// tests) the core writes to standard error or answers by itself. Main thread only.
#pragma once

#include <wx/string.h>

class UserInteraction {
public:
    virtual ~UserInteraction() = default;
    // A modal message; `standalone` means no parent window exists (stays on top).
    virtual void showMessage(const wxString& text, long style, bool standalone) = 0;
    // Ends the message showMessage() shows now (from within its modal loop), as its OK does; nothing when
    // none shows.
    virtual void endMessage() {}
    // A modal yes/no question; returns wxYES (2) or wxNO (8). Every answer but Yes is wxNO: Escape and
    // closing the box say No. `style` may ask for No as the default answer (wxNO_DEFAULT).
    virtual int askYesNo(const wxString& text, long style) = 0;
    // A modal password prompt (caption "Quorvane Client", OK and Cancel). True with the typed text on OK;
    // false on Cancel and where no prompt can be shown.
    virtual bool askPassword(const wxString& prompt, wxString* answer) { return false; }
};
