/*
 * Maps each thread role to its name from ThreadNames.def and gives that name to the calling
 * thread.
 */
#include "foundation/ThreadName.h"

#include <pthread.h>

namespace {

// Fails the build for any name longer than maxLength characters, not counting the NUL.
#define QV_THREAD(role, name) static_assert(sizeof(name) - 1 <= ThreadName::maxLength, "thread name too long: " name);
#include "ThreadNames.def"
#undef QV_THREAD

// Indexed by the enum value, so it needs the same .def order as ThreadRole.
const char* const kNames[] = {
#define QV_THREAD(role, name) name,
#include "ThreadNames.def"
#undef QV_THREAD
};

}  // namespace

bool ThreadName::setCurrent(ThreadRole role) { return pthread_setname_np(pthread_self(), of(role)) == 0; }

const char* ThreadName::of(ThreadRole role) { return kNames[static_cast<size_t>(role)]; }

std::vector<const char*> ThreadName::all() { return {std::begin(kNames), std::end(kNames)}; }
