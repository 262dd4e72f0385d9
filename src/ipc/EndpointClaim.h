// EndpointClaim: takes the fixed path of a command-interface endpoint for this process. A node there that
// EndpointNode refuses (another user's, a link, another kind of file) is removed and the endpoint created
// afresh, exclusively; that works where this process may remove the node (as root, or in a directory
// without the sticky bit), and the replacement is reported for the log.
// Stateless; any thread (call before the endpoint's threads start).
#pragma once

#include <functional>
#include <string>

#include <sys/types.h>
#include <wx/string.h>

#include "entry/EndpointNode.h"

class EndpointClaim {
public:
    // As EndpointNode::prepareFifo / prepareDirectory, replacing a refused node once. `replaced` receives
    // a sentence for the log when a node was replaced (empty otherwise).
    static EndpointNode::Result fifo(const std::string& path, mode_t mode, NodeId* id, wxString* error,
                                     wxString* replaced);
    static EndpointNode::Result directory(const std::string& path, mode_t mode, NodeId* id, wxString* error,
                                          wxString* replaced);
    // Creates the regular file `path` exclusively with `mode` (removing a node left there first) for the
    // senders' lock; its id in `id`. False with the reason in `error`.
    static bool lockFile(const std::string& path, mode_t mode, NodeId* id, wxString* error);

private:
    using Prepare = std::function<EndpointNode::Result(wxString* error)>;
    // Prepares the node with `prepare`; when refused, removes it, makes a fresh one with `make` and
    // prepares that.
    static EndpointNode::Result claim(const std::string& path, const Prepare& prepare, int (*make)(const char*),
                                      const char* what, wxString* error, wxString* replaced);
    // Removes the node at `path` (a directory that is not empty is moved aside); true when the path is free.
    static bool removeNode(const std::string& path, wxString* description);
};
