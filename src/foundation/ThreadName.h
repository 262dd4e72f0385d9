// ThreadName: the name each thread of the program carries, so that `top -H`, perf, gdb and a core dump
// tell the threads apart. The names are those of ThreadNames.def (and of the threads map, src/THREADS.md).
//
// Every thread the program starts is named first thing: started by start(), or calling setCurrent() where
// another helper starts it. The main thread keeps the program's own name.
// Threading: any thread; setCurrent() names only the calling thread.
#pragma once

#include <functional>
#include <thread>
#include <utility>
#include <vector>

enum class ThreadRole {
#define QV_THREAD(role, name) role,
#include "ThreadNames.def"
#undef QV_THREAD
};

class ThreadName {
public:
    // At most this many characters of a name reach the system.
    static constexpr unsigned maxLength = 15;

    // Names the calling thread after `role`; false when the system refused (the thread runs on unnamed).
    static bool setCurrent(ThreadRole role);
    // The name of `role` (a static string).
    static const char* of(ThreadRole role);
    // Every name of the table, in its order.
    static std::vector<const char*> all();

    // A std::thread that names itself after `role` and then calls `function` with `arguments` (taken as
    // std::thread takes them). Throws what std::thread throws when no thread can be started.
    template <class Function, class... Arguments>
    static std::thread start(ThreadRole role, Function&& function, Arguments&&... arguments) {
        return std::thread(
            [role](auto&& call, auto&&... values) {
                setCurrent(role);
                std::invoke(std::move(call), std::move(values)...);
            },
            std::forward<Function>(function), std::forward<Arguments>(arguments)...);
    }
};
