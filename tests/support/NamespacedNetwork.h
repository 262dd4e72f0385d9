// NamespacedNetwork: network namespaces of a test's own, with nothing but their loopback, in two forms.
// - An object: a named namespace on whose loopback 127.0.0.2 and 127.0.0.3 are added besides 127.0.0.1.
//   Programs started through wrap() run inside it; named pipes and files under /tmp stay shared with the
//   machine, so the command interface still works. Used where a test needs loopback addresses other than
//   127.0.0.1, which never go on the machine's own loopback. The destructor deletes the namespace (after
//   the test's processes inside it have ended).
// - enterPrivate(): moves the calling thread (and every process it starts afterwards) into a fresh
//   unnamed namespace (127.0.0.1 and ::1 only), so a test whose program listens on the wildcard address
//   reaches no real network. Call first thing in a test, from the thread that starts the processes.
// Both need root; the test skips when the namespace cannot be made.
#pragma once

#include <string>
#include <vector>

class NamespacedNetwork {
public:
    // `extraAddresses` false: the loopback keeps only 127.0.0.1.
    explicit NamespacedNetwork(bool extraAddresses = true);
    ~NamespacedNetwork();
    NamespacedNetwork(const NamespacedNetwork&) = delete;
    NamespacedNetwork& operator=(const NamespacedNetwork&) = delete;

    // Empty when ready, else why it could not be made.
    const std::string& error() const { return error_; }
    const std::string& name() const { return name_; }
    // `argv` prefixed with "ip netns exec <name>".
    std::vector<std::string> wrap(const std::vector<std::string>& argv) const;
    // Runs a command inside the namespace to its end; returns its exit status.
    int run(const std::vector<std::string>& argv) const;

    // Moves the calling thread into a fresh namespace with its loopback up; false when it cannot.
    static bool enterPrivate();

private:
    std::string name_;
    std::string error_;
};
