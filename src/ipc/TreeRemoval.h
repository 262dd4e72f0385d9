// TreeRemoval: removes a directory tree that another user left at an endpoint path (as root may). The tree is
// first moved into a fresh directory of this process's own beside it ("<path>.removing.XXXXXX", a random
// name, mode 0700), so the path is free at once and nobody can reach the tree by its path any more; then
// everything in it is removed without following a symbolic link (each directory is opened with O_NOFOLLOW
// and read through its descriptor). A tree made to be large costs bounded time: at most Limits::entries
// nodes, Limits::depth levels deep, are removed; what is left then stays in the private directory, and is
// reported.
//
// Stateless; any thread (the command server calls it before its threads start).
#pragma once

#include <cstddef>
#include <string>

class TreeRemoval {
public:
    struct Limits {
        size_t entries = 65536;  // about a second's work
        size_t depth = 64;       // directories open at once
    };

    struct Outcome {
        bool freed = false;    // `path` is free (the tree was moved away)
        bool whole = false;    // and every node of the tree is gone
        size_t removed = 0;    // nodes removed
        std::string leftIn;    // where what is left stays (when not whole)
        int error = 0;         // errno of the failed move (when not freed)
    };

    // Moves the directory at `path` away and removes it, as above (within the default limits).
    static Outcome takeAway(const std::string& path, const Limits& limits);
    static Outcome takeAway(const std::string& path);

private:
    // Removes what the directory `dirFd` holds, `depth` levels below the tree's top, while `*budget` lasts.
    // True when it is empty afterwards.
    static bool empty(int dirFd, size_t depth, size_t maxDepth, size_t* budget, size_t* removed);
};
