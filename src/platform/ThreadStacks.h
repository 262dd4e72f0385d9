// ThreadStacks: the stack size of every thread the program starts without naming one (std::thread and the
// libraries' own threads). The C library's default is the stack limit, 8 MiB here, and it keeps at most
// 40 MiB of ended threads' stacks for reuse: with a few threads per server link, ending links (and the
// program's exit) unmapped stacks one by one under the library's stack lock, each unmapping a flush of
// every processor's address cache. 1 MiB (twice what macOS gives a secondary thread) keeps them cached; sanitizer builds, whose frames are several times larger, get 4 MiB.
// Call once, before the first thread starts.
#pragma once

#include <cstddef>

class ThreadStacks {
public:
    static size_t defaultSize();
    // Makes defaultSize() the stack size of threads started without one; false when the system refused.
    static bool useDefaultSize();
};
