// AdministratorPrompt: runs a program with administrator rights after the system's credentials prompt
// (osascript's "do shell script ... with administrator privileges"), in the background.
//
// The program and its arguments reach the script as arguments of its run handler and each is put into the
// shell command with AppleScript's "quoted form of", so no path or argument can add a command of its own.
//
// Threading: any thread; returns once osascript is started, without waiting for it or for the user.
#pragma once

#include <string>
#include <vector>

class AdministratorPrompt {
public:
    // True when osascript was started.
    static bool launch(const std::string& program, const std::vector<std::string>& arguments);
    // The osascript argument vector that launch() starts.
    static std::vector<std::string> commandLine(const std::string& program, const std::vector<std::string>& arguments);
};
