// PipeKeyFile: the server's pipe key (AnswerSeal), "<socket dir>/pipes.key": 64 hex digits and a line end,
// in a regular file that only the server's user can read, inside the socket directory that only that user can
// write. Its presence also tells a sender that the running server answers sealed requests, and so that a plain
// answer over the pipes is not the server's to take.
// Uses no window toolkit (the one-shot sender links it alone). Stateless; any thread.
#pragma once

#include <string>

#include <sys/types.h>

#include "entry/AnswerSeal.h"
#include "entry/EndpointNode.h"

class PipeKeyFile {
public:
    enum class Found {
        Key,       // the key, in `key`: requests over the pipes go sealed
        None,      // no socket directory, or the server's own without a key file: the running server (one that
                   // could not make its key, or of a build without it) answers plain requests only
        Unusable,  // a key this sender cannot read (the server's user is another), or a directory or key
                   // file that is not the server's own: answers may be forged, plain ones must not be taken
    };
    // Sender, for a server that runs as `serverUser` (the owner of its request pipe, which is this user or
    // root): the key when the directory is a real directory of the server's user (so of this user or root)
    // that nobody else may write, and the file is a regular file (no link) of the same user that group and
    // others can neither read nor write, holding exactly a key. Otherwise None or Unusable as above, with
    // the reason for Unusable in `why` (the path, and what and whose the node is). A directory of root is
    // not the server's own when the server runs as another user: that server could have made neither its
    // socket nor its key there.
    static Found find(const std::string& socketDir, uid_t serverUser, AnswerSeal::Key* key, std::string* why);
    // Server: writes `key` to `path` in a file made afresh and exclusively with mode 0600 (a node left there
    // is removed first); its id in `id`. False with the reason in `error`.
    static bool create(const std::string& path, const AnswerSeal::Key& key, NodeId* id, std::string* error);
};
