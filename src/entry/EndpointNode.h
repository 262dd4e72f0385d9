// EndpointNode: safe creation, opening and removal of the file-system nodes of the command interface
// (named pipes, the socket directory, the socket file) in a shared directory such as /tmp.
//
// Rules: a symbolic link is never followed; an existing node is reused only when it has the expected
// kind and belongs to this process's user or (a named pipe) to root: a directory must be this user's own,
// since what goes into it (the socket, the pipe key) can be made only where this process may write; modes
// are set on the node itself (the process umask is left alone); a node is removed only while it is still
// the one this process prepared.
// Uses no window toolkit (the one-shot sender links it alone). Threading: stateless; any thread.
#pragma once

#include <string>

#include <sys/stat.h>
#include <sys/types.h>

struct NodeId {
    dev_t device = 0;
    ino_t inode = 0;
    bool valid() const { return inode != 0; }
    bool operator==(const NodeId& other) const { return device == other.device && inode == other.inode; }
};

class EndpointNode {
public:
    enum class Result { Ok, CreateFailed, Refused };

    // Creates the FIFO at `path` (or reuses a safe existing one) and gives it `mode`. On Ok, `id`
    // names it; otherwise `error` says why (errno is kept for CreateFailed).
    static Result prepareFifo(const std::string& path, mode_t mode, NodeId* id, std::string* error);
    // Opens the FIFO at `path` non-blocking with `access` (O_RDONLY or O_WRONLY), without following a
    // link, and checks that it is still `expected` (when valid). -1 with errno on failure (ELOOP for a
    // link, ESTALE for another node).
    static int openFifo(const std::string& path, int access, const NodeId& expected);
    // Creates the directory (or reuses an existing one of this process's user) and gives it `mode`. A
    // directory of another user, root included, is Refused.
    static Result prepareDirectory(const std::string& path, mode_t mode, NodeId* id, std::string* error);
    // Makes `path` free for a new socket: removes a socket left there, refuses any other kind of node.
    static bool clearSocketPath(const std::string& path, std::string* error);
    // The node at `path` itself (a link is not followed); invalid when there is none.
    static NodeId identify(const std::string& path);
    // Removes `path` (rmdir for a directory) when it is still the node `id`.
    static void removeIfSame(const std::string& path, const NodeId& id);
    // The node `st` describes, for a line that names who holds a path: "a directory of user nobody (uid
    // 65534)", "a symbolic link of uid 1001" (a user without a name).
    static std::string describe(const struct stat& st);

private:
    static bool ownerAcceptable(uid_t owner);
};
