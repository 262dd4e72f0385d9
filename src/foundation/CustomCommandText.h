// CustomCommandText: reads a custom command (EVT_CUSTOM_COMMAND). "DRIVER,<text>" (any letter case) is a command
// for the kernel driver, "USER,<text>" one for the client itself; anything else is no command.
// Stateless; any thread; no I/O.
#pragma once

#include <wx/string.h>

class CustomCommandText {
public:
    enum class Kind { Driver, User, Other };

    static Kind kindOf(const wxString& command);
    // The text after the first comma (empty when there is none).
    static wxString argumentOf(const wxString& command) { return command.AfterFirst(','); }
};
