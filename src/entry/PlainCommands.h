// PlainCommands: the commands that "-t" can send over the shared pipes without the rest of the program,
// because nothing about them needs it: printable ASCII without a line end, and a keyword that is never
// protected and carries no password ("USE" only without a password field). The program's entry sends these
// itself, before the window toolkit would load; every other command goes the long way, where
// ProtectedCommands decides with the whole command table. The list errs on the side of "not plain": a
// command missing from it is only slower to send.
// Uses no window toolkit; stateless; any thread; no I/O.
#pragma once

#include <string>
#include <vector>

class PlainCommands {
public:
    // True when `command` is one of the above; false when unsure.
    static bool contains(const std::string& command);
    // The keywords (upper case) whose requests are plain; "USE" apart.
    static std::vector<std::string> keywords();
    // True when `command` is empty or only blanks: "-t" then answers noCommandAnswer and sends nothing.
    static bool isBlank(const std::string& command);
    static const char* const noCommandAnswer;  // "ERROR: no command was given"
};
