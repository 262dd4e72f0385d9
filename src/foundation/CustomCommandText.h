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
    // A command for the client itself that it knows: "traceMsgs=on" or "traceMsgs=off" (any letter case).
    // Empty when not one; else true for on, false for off in `on`.
    static bool isKnownUserCommand(const wxString& argument, bool* on = nullptr);
    // Why a typed custom command does nothing, for the user: not DRIVER or USER, no command after the comma,
    // or a USER command the client does not know. Empty when the command is sent on.
    static wxString refusal(const wxString& command);
};
