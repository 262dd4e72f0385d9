/*
 * Builds one osascript command line in which the program and its arguments are arguments of the
 * run handler, not part of the script text. launch starts that command line detached, and run
 * waits for it through ToolRunner.
 */
#include "platform/AdministratorPrompt.h"

#include "entry/DetachedLaunch.h"
#include "platform/SystemTools.h"

std::vector<std::string> AdministratorPrompt::commandLine(const std::string& program,
                                                          const std::vector<std::string>& arguments) {
    // item 1 is the program, items 2.. its arguments; each quoted by AppleScript for the shell.
    std::string script = "do shell script quoted form of item 1 of argv";
    for (size_t i = 0; i < arguments.size(); ++i)
        script += " & \" \" & quoted form of item " + std::to_string(i + 2) + " of argv";
    script += " with administrator privileges";
    // The program and arguments come after "end run" as osascript's own arguments, so they reach
    // argv in the order the script indexes them.
    std::vector<std::string> argv = {SystemTools::path("osascript"), "-e", "on run argv", "-e", script, "-e", "end run", program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

bool AdministratorPrompt::launch(const std::string& program, const std::vector<std::string>& arguments) {
    return DetachedLaunch::start(commandLine(program, arguments));
}

ToolResult AdministratorPrompt::run(const std::string& program, const std::vector<std::string>& arguments,
                                    std::chrono::milliseconds timeout) {
    return ToolRunner::run(commandLine(program, arguments), false, timeout);
}
