// PipeKeyFile: the server's pipe key (AnswerSeal), "<socket dir>/pipes.key": 64 hex digits and a line end,
// in a regular file that only the server's user can read, inside the socket directory that only that user can
// write. Its presence also tells a sender that the running server answers sealed requests, and so that a plain
// answer over the pipes is not the server's to take.
// Uses no window toolkit (the one-shot sender links it alone). Stateless; any thread.
#pragma once

#include <string>

#include "entry/AnswerSeal.h"
#include "entry/EndpointNode.h"

class PipeKeyFile {
public:
    enum class Found {
        Key,       // the key, in `key`: requests over the pipes go sealed
        None,      // no socket directory, or one of this user or root without a key file: the running server
                   // (one that could not make its key, or of a build without it) answers plain requests only
        Unusable,  // a key this sender cannot read (the server's user is another), or a directory or key
                   // file that is not the server's own: answers may be forged, plain ones must not be taken
    };
    // Sender: the key when the directory and the file belong to this user or root, the directory is a real
    // directory nobody else may write, and the file is a regular file (no link) that group and others can
    // neither read nor write, holding exactly a key. Otherwise None or Unusable as above, with the reason
    // for Unusable in `why` (the path, and what and whose the node is).
    static Found find(const std::string& socketDir, AnswerSeal::Key* key, std::string* why);
    // Server: writes `key` to `path` in a file made afresh and exclusively with mode 0600 (a node left there
    // is removed first); its id in `id`. False with the reason in `error`.
    static bool create(const std::string& path, const AnswerSeal::Key& key, NodeId* id, std::string* error);
};
