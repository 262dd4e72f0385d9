/*
 * Builds a null-terminated argv from the given strings and hands it to posix_spawnp. A file action
 * reopens descriptor 0 on /dev/null, and the POSIX_SPAWN_SETSID flag starts the child in a new
 * session. posix_spawnp's own return code is reported as the error, and no pid is kept.
 * ownProgramPath reads the /proc/self/exe link.
 */
#include "entry/DetachedLaunch.h"

#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

bool DetachedLaunch::start(const std::vector<std::string>& argv, int* error) {
    if (argv.empty()) {
        if (error) *error = EINVAL;
        return false;
    }
    std::vector<char*> args;
    // posix_spawnp takes non-const char pointers. The pointers borrow from `argv`, which stays
    // alive for the whole call.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int result = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error) *error = result;
    return result == 0;
}

std::string DetachedLaunch::ownProgramPath() {
    char buffer[PATH_MAX + 1];
    // readlink does not terminate its result, so one byte is held back for the '\0' written below.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return std::string();
    buffer[n] = '\0';
    return buffer;
}
