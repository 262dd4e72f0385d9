// AdministratorPrompt: runs a program with administrator rights after the system's credentials prompt
// (osascript's "do shell script ... with administrator privileges"), in the background.
//
// The program and its arguments reach the script as arguments of its run handler and each is put into the
// shell command with AppleScript's "quoted form of", so no path or argument can add a command of its own.
//
// Threading: any thread. launch() returns once osascript is started, without waiting for it or for the
// user; run() waits for the program's end.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/ToolRunner.h"

class AdministratorPrompt {
public:
    // True when osascript was started.
    static bool launch(const std::string& program, const std::vector<std::string>& arguments);
    // Runs the program the same way and waits, at most `timeout` (the user's time at the prompt included),
    // for it to end. Not started: osascript could not be started (startError). The exit status is the
    // program's, or osascript's own failure (the user cancelled the prompt, say): 0 only when the program
    // ran and succeeded.
    static ToolResult run(const std::string& program, const std::vector<std::string>& arguments,
                          std::chrono::milliseconds timeout = std::chrono::minutes(10));
    // The osascript argument vector that launch() starts.
    static std::vector<std::string> commandLine(const std::string& program, const std::vector<std::string>& arguments);
};
