#include "foundation/CustomCommandText.h"

CustomCommandText::Kind CustomCommandText::kindOf(const wxString& command) {
    // Upper-casing once makes the prefix test ignore letter case, so "driver,reset" reads as
    // Driver.
    const wxString upper = command.Upper();
    if (upper.StartsWith("DRIVER,")) return Kind::Driver;
    if (upper.StartsWith("USER,")) return Kind::User;
    return Kind::Other;
}

bool CustomCommandText::isKnownUserCommand(const wxString& argument, bool* on) {
    const bool isOn = argument.CmpNoCase("traceMsgs=on") == 0;
    // Anything but the two exact texts is unknown, and `on` is then left untouched.
    if (!isOn && argument.CmpNoCase("traceMsgs=off") != 0) return false;
    if (on) *on = isOn;
    return true;
}

// The checks run in a fixed order: the prefix first, then an empty argument, then an unknown USER
// argument. A DRIVER command with any argument passes.
wxString CustomCommandText::refusal(const wxString& command) {
    const wxString kinds = "A custom command is DRIVER,<command> for the USB driver, or USER,traceMsgs=on (or off) "
                           "for the client.";
    const Kind kind = kindOf(command);
    const wxString argument = argumentOf(command);
    if (kind == Kind::Other) return "\"" + command + "\" is not a custom command. " + kinds;
    if (argument.empty()) return "\"" + command + "\" names no command after the comma. " + kinds;
    if (kind == Kind::User && !isKnownUserCommand(argument))
        return "\"" + argument + "\" is not a command of the client: it knows traceMsgs=on and traceMsgs=off.";
    return wxString();
}
