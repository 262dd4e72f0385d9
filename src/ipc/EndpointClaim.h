// EndpointClaim: takes the fixed path of a command-interface endpoint for this process. A node there that
// EndpointNode refuses (another user's, a link, another kind of file) is removed and the endpoint created
// afresh, exclusively; that works where this process may remove the node (as root, or in a directory
// without the sticky bit), and the replacement is reported for the log. A directory with content is taken
// away whole (TreeRemoval), so nothing of it stays beside the path. Where the node cannot be removed (another
// user's, in a sticky directory such as /tmp), the refusal names the path, what the node is and whose.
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
    // a sentence for the log when a node was replaced (empty otherwise). Refused, with `error` saying
    // "<path> is a directory of user nobody (uid 65534), which this user cannot remove (...)", when the node
    // stays.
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
    // Removes the node at `path` (a directory that is not empty is taken away whole); true when the path is
    // free. `description` says what the node was and whose, `note` what of a tree was left (else empty).
    static bool removeNode(const std::string& path, wxString* description, wxString* note);
};
