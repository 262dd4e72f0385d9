// ProcessEnd: ends the process at once once the program has stopped its parts, closed its configuration
// and its log: what is still buffered in the C streams is written, the leak check of sanitizer builds runs
// (where the normal exit would run it), and the process ends with `status` without running the static
// destructors of the libraries it loaded (for the window toolkit alone, tens of milliseconds of cold pages
// at every exit, and nothing of ours needs them).
// Threading: any thread; other threads end with the process.
#pragma once

class ProcessEnd {
public:
    [[noreturn]] static void now(int status);
};
