// ProgramLibrary: the program's every mode but the plain one-shot commands (window, service, front end,
// one-shot actions) lives in a shared library installed beside the executable, so that the executable alone
// starts without the window toolkit. The library is found from the running executable's own resolved path
// (/proc/self/exe), never through a search path that the environment could set.
// Threading: main thread, once.
#pragma once

#include <string>

class ProgramLibrary {
public:
    // The library's file name, beside the executable.
    static constexpr const char* fileName = "libQuorvaneProgram.so";
    // The library's entry: the program's main().
    static constexpr const char* entryName = "quorvaneProgramMain";

    // Loads the library and runs its entry with the command line; returns the entry's exit status, or 1
    // after a line on standard error when the library or its entry cannot be loaded.
    static int run(int argc, char** argv);
    // The library's path for the executable at `programPath`.
    static std::string pathBeside(const std::string& programPath);
};
