/*
 * Reads and writes the server's pipe key file. find checks the sender's view in order: the
 * directory, then the file through its open descriptor, then its exact contents, before it takes a
 * key. create replaces whatever node is at the path with a fresh 0600 file and returns its
 * identity, so that it can be removed later.
 */
#include "entry/PipeKeyFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "entry/EndpointPaths.h"
#include "entry/UniqueFd.h"

PipeKeyFile::Found PipeKeyFile::find(const std::string& socketDir, uid_t serverUser, AnswerSeal::Key* key,
                                     std::string* why) {
    struct stat dirStat, st;
    // lstat judges a link at the directory path itself, not its target; a missing directory means
    // the server has no key, which is not an error.
    if (::lstat(socketDir.c_str(), &dirStat) != 0) {
        if (errno == ENOENT) return Found::None;
        *why = "the socket directory " + socketDir + " cannot be looked at: " + std::strerror(errno);
        return Found::Unusable;
    }
    if (!S_ISDIR(dirStat.st_mode) || dirStat.st_uid != serverUser) {
        *why = "the socket directory " + socketDir + " is " + EndpointNode::describe(dirStat) + ", not the client's";
        return Found::Unusable;
    }
    if ((dirStat.st_mode & 022) != 0) {
        *why = "the socket directory " + socketDir + " may be written by other users";
        return Found::Unusable;
    }
    const std::string path = EndpointPaths::pipeKeyIn(socketDir);
    // O_NOFOLLOW fails on a link with ELOOP, which becomes Unusable; O_NONBLOCK keeps a pipe
    // placed here from blocking the open.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT) return Found::None;
        *why = "the client's pipe key " + path + " cannot be read by this user (" + std::strerror(errno) + ")";
        return Found::Unusable;
    }
    // The checks run on the opened descriptor, so they describe the very node that will be read,
    // not whatever the path names by then.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != serverUser || (st.st_mode & 077) != 0) {
        *why = "the pipe key " + path + " is not one the client made";
        return Found::Unusable;
    }
    // The buffer is one byte longer than a key line: 64 hex digits and a line end fill 65 bytes,
    // so a longer file reads 66 and fails the length test.
    char text[2 * AnswerSeal::keyBytes + 2];
    const ssize_t n = ::read(fd.get(), text, sizeof text);
    // A failed read gives n == -1, which fails the first test before text[n - 1] is touched.
    if (n != static_cast<ssize_t>(2 * AnswerSeal::keyBytes + 1) || text[n - 1] != '\n' ||
        !AnswerSeal::parseKey(std::string(text, static_cast<size_t>(n - 1)), key)) {
        *why = "the pipe key " + path + " holds no key";
        return Found::Unusable;
    }
    return Found::Key;
}

bool PipeKeyFile::create(const std::string& path, const AnswerSeal::Key& key, NodeId* id, std::string* error) {
    struct stat st;
    // A directory is left in place, and the exclusive open then fails on it.
    if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(path.c_str());
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    const std::string text = AnswerSeal::keyText(key) + "\n";
    // fchmod sets exactly 0600, whatever the umask took from the mode given to open.
    if (!fd.valid() || ::fchmod(fd.get(), 0600) != 0 ||
        ::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ::fstat(fd.get(), &st) != 0) {
        *error = "cannot create " + path + ": " + std::strerror(errno);
        // Only a file that this call created is removed.
        if (fd.valid()) ::unlink(path.c_str());
        return false;
    }
    *id = NodeId{st.st_dev, st.st_ino};
    return true;
}
