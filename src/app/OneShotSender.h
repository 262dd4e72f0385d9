// OneShotSender: "Quorvane -t <command>" answered by the program's entry itself, without loading the window
// toolkit and the rest of the program, for the commands where that changes nothing a caller sees
// (PlainCommands). Prints and exits exactly as the program's own one-shot action does: the answer (or the
// reason it failed) on standard error with a line end; exit status 1 for an answer that begins "FAILED",
// 2 for one that begins "ERROR" and for a failure, 0 otherwise.
// Threading: main thread, before anything else runs.
#pragma once

#include <string>

class OneShotSender {
public:
    // The command when the command line is exactly "-t <command>" and PlainCommands contains it; empty
    // otherwise (the rest of the program then reads the line).
    static std::string plainCommandOf(int argc, char** argv);
    // True when the command line is exactly "-t <command>" with an empty or blank command: it is answered
    // with PlainCommands::noCommandAnswer (exit status 2) and sent nowhere.
    static bool emptyCommandOf(int argc, char** argv);
    // Prints PlainCommands::noCommandAnswer; returns 2.
    static int refuseEmptyCommand();
    // Prints `refusal` (why the process record could not be filled: initProcessPlatform); returns 2.
    static int refuseEnvironment(const std::string& refusal);
    // Sends `command` over the process record's endpoints, prints the outcome; returns the exit status.
    static int send(const std::string& command);
    // The text the program's one-shot action prints for `answer`: the same bytes when they are UTF-8,
    // nothing otherwise (what the toolkit's conversion makes of them).
    static std::string printable(const std::string& answer);
};
