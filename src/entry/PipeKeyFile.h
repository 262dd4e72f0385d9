// PipeKeyFile: the server's pipe key (AnswerSeal), "<socket dir>/pipes.key": 64 hex digits and a line end,
// in a regular file that only the server's user can read, inside the socket directory that only that user can
// write. Its presence also tells a sender that the running server answers sealed requests.
// Uses no window toolkit (the one-shot sender links it alone). Stateless; any thread.
#pragma once

#include <string>

#include "entry/AnswerSeal.h"
#include "entry/EndpointNode.h"

class PipeKeyFile {
public:
    // Sender: the key when the directory and the file belong to this user or root, the directory is a real
    // directory nobody else may write, and the file is a regular file (no link) that group and others can
    // neither read nor write, holding exactly a key. False otherwise (then the pipes carry plain requests).
    static bool load(const std::string& socketDir, AnswerSeal::Key* key);
    // Server: writes `key` to `path` in a file made afresh and exclusively with mode 0600 (a node left there
    // is removed first); its id in `id`. False with the reason in `error`.
    static bool create(const std::string& path, const AnswerSeal::Key& key, NodeId* id, std::string* error);
};
