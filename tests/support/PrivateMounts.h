// PrivateMounts: keeps a test's daemons and their clients away from the machine's own services, in mount
// namespaces of their own whose mounts never propagate back to the machine. In them the machine's run-time
// folder (/run: the system bus socket, the daemons' pid files and sockets, the journal's socket) and its
// system-log socket (/dev/log) are out of reach, and folders of the test's own stand where a daemon and its
// clients look for each other (say /run/avahi-daemon, where avahi-daemon puts its socket and the name
// service module of the C library looks for it). So a daemon of the test starts whatever runs on the
// machine, its clients meet it and not the machine's, and a record meant for the test's own log never
// reaches the machine's. Every form needs root; a test skips when one fails.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Folders of the private /run: a name under /run, and the test's own folder mounted there.
using RunFolders = std::vector<std::pair<std::string, std::string>>;

// `argv` run inside a fresh private mount namespace (through unshare(1) and sh) whose /run is an empty tmpfs
// holding only `runFolders`, and whose /dev/log, when the machine has one outside /run, reaches nothing. Put
// it after a network namespace's "ip netns exec <name>", which must open its own entry under /run first. The
// command replaces the shell (exec), so its pid is the wrapper's.
std::vector<std::string> inPrivateMounts(const std::vector<std::string>& argv, const RunFolders& runFolders = {});

// Moves the calling thread (and the threads and processes it starts afterwards) into a fresh private mount
// namespace whose /run is an empty tmpfs holding only `runFolders`: the side of a test that talks to a daemon
// started with inPrivateMounts and the same folders. Other threads of the process keep the machine's mounts.
// Empty when done, else why not.
std::string enterPrivateRunFolder(const RunFolders& runFolders);

// Moves the calling thread likewise into a fresh private mount namespace whose /dev is an empty tmpfs, so
// that the machine's /dev/log is out of reach and the test may bind its own socket there. Empty when done,
// else why not.
std::string enterPrivateDevFolder();

// Moves the calling thread likewise into a fresh private mount namespace in which `hostsFile` (a file of the
// test's own) stands at /etc/hosts, so that the processes it starts afterwards resolve the names the test
// wrote there, and only there. Empty when done, else why not.
std::string enterPrivateHostsFile(const std::string& hostsFile);

}  // namespace testsupport
