// DetachedLaunch: starts a program in the background, in a session of its own, and returns at once, for
// hand-offs that must outlive this process (a new instance, an administrator prompt). Every argument is one
// argv entry exactly as given: no shell reads the text.
//
// Threading: any thread. The caller ends soon after; the child is not waited for.
#pragma once

#include <string>
#include <vector>

class DetachedLaunch {
public:
    // argv[0] is looked up on PATH unless it contains a '/'. Standard input is /dev/null; output is shared.
    // True when the program was started; false with errno's value in `error` (when not null).
    static bool start(const std::vector<std::string>& argv, int* error = nullptr);
    // The resolved path of the running program ("" when the system does not say).
    static std::string ownProgramPath();
};
