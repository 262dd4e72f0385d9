/*
 * Removes a directory tree in two steps: takeAway renames it into a fresh private directory beside
 * it, which frees the original path at once, then empties that directory within a depth limit and
 * an entry budget. empty walks by directory descriptors, reading names in batches through namesIn
 * and removing them, and reports whether all went; what remains is named in leftIn.
 */
#include "ipc/TreeRemoval.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "entry/UniqueFd.h"

namespace {
// The names in the directory `dirFd` (without "." and ".."), at most `limit` of them.
std::vector<std::string> namesIn(int dirFd, size_t limit) {
    std::vector<std::string> names;
    const int own = ::dup(dirFd);  // closedir closes the descriptor it reads
    // The duplicate shares its read position with dirFd, so the stream is rewound and each batch
    // lists from the start.
    DIR* dir = own >= 0 ? ::fdopendir(own) : nullptr;
    if (!dir) {
        if (own >= 0) ::close(own);
        return names;
    }
    ::rewinddir(dir);
    while (names.size() < limit) {
        const dirent* entry = ::readdir(dir);
        if (!entry) break;
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}
}  // namespace

TreeRemoval::Outcome TreeRemoval::takeAway(const std::string& path) { return takeAway(path, Limits()); }

TreeRemoval::Outcome TreeRemoval::takeAway(const std::string& path, const Limits& limits) {
    Outcome outcome;
    // mkdtemp fills in the trailing XXXXXX and creates the directory with mode 0700; as a sibling
    // of path it lies on the same filesystem, which rename needs.
    std::string privateDir = path + ".removing.XXXXXX";
    if (!::mkdtemp(&privateDir[0])) {
        outcome.error = errno;
        return outcome;
    }
    const std::string moved = privateDir + "/tree";
    // On failure nothing has moved, so the private directory is removed again and the tree stays
    // where it was.
    if (::rename(path.c_str(), moved.c_str()) != 0) {
        outcome.error = errno;
        ::rmdir(privateDir.c_str());
        return outcome;
    }
    outcome.freed = true;
    UniqueFd top(::open(privateDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    size_t budget = limits.entries;
    outcome.whole = top.valid() && empty(top.get(), 0, limits.depth, &budget, &outcome.removed) &&
                    ::rmdir(privateDir.c_str()) == 0;
    if (!outcome.whole) outcome.leftIn = privateDir;
    return outcome;
}

bool TreeRemoval::empty(int dirFd, size_t depth, size_t maxDepth, size_t* budget, size_t* removed) {
    // Names are read in batches and removed after each read: a directory is not changed while it is read.
    // Every name handled costs the budget, removed or found gone meanwhile.
    for (;;) {
        const std::vector<std::string> names = namesIn(dirFd, *budget);
        // With the budget spent namesIn reads nothing, so one more name is looked for: an already
        // empty directory still counts as emptied.
        if (names.empty()) return *budget > 0 || namesIn(dirFd, 1).empty();
        for (const std::string& name : names) {
            if (*budget == 0) return false;
            --*budget;
            struct stat st;
            // Symbolic links are not followed here or at openat, so a link is removed itself and
            // nothing outside the tree is entered.
            if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue;
                return false;
            }
            if (S_ISDIR(st.st_mode)) {
                // Example with maxDepth 3: the private directory is depth 0, the moved tree 1, its
                // subdirectories 2, and a directory inside those is refused.
                if (depth + 1 >= maxDepth) return false;
                UniqueFd sub(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (!sub.valid() || !empty(sub.get(), depth + 1, maxDepth, budget, removed)) return false;
            }
            if (::unlinkat(dirFd, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT)
                return false;
            ++*removed;
        }
    }
}
