/*
 * Makes and removes network namespaces for tests, either by running the ip command as a child
 * process or by unsharing the calling thread's namespace directly. The constructor names a
 * namespace after the process id and a counter, adds it, and then brings its loopback up through
 * run(). run() wraps each command in ip netns exec. error() keeps the reason when a step fails.
 */
#include "support/NamespacedNetwork.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

// Forks, then execs argv with a PATH search and returns the exit status. It returns -1 when fork
// or waitpid fails or the child did not exit normally. A child whose exec failed exits with 127.
int runToEnd(const std::vector<std::string>& argv) {
    const pid_t child = fork();
    if (child == 0) {
        std::vector<char*> raw;
        for (const std::string& arg : argv) raw.push_back(const_cast<char*>(arg.c_str()));
        raw.push_back(nullptr);
        execvp(raw[0], raw.data());
        _exit(127);
    }
    if (child < 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

NamespacedNetwork::NamespacedNetwork(bool extraAddresses) {
    static std::atomic<int> counter{0};
    // The counter is static and shared by all objects, so names differ across objects and across
    // processes, for example qvnet-1234-0 and then qvnet-1234-1.
    name_ = "qvnet-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    if (runToEnd({"ip", "netns", "add", name_}) != 0) {
        error_ = "cannot make a network namespace (ip netns add needs root)";
        // Clearing the name keeps the destructor from deleting a namespace that this object never
        // added.
        name_.clear();
        return;
    }
    if (run({"ip", "link", "set", "lo", "up"}) != 0 ||
        (extraAddresses && (run({"ip", "addr", "add", "127.0.0.2/8", "dev", "lo"}) != 0 ||
                            run({"ip", "addr", "add", "127.0.0.3/8", "dev", "lo"}) != 0)))
        error_ = "cannot set up the namespace's loopback";
}

NamespacedNetwork::~NamespacedNetwork() {
    if (!name_.empty()) runToEnd({"ip", "netns", "del", name_});
}

std::vector<std::string> NamespacedNetwork::wrap(const std::vector<std::string>& argv) const {
    std::vector<std::string> wrapped = {"ip", "netns", "exec", name_};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

int NamespacedNetwork::run(const std::vector<std::string>& argv) const { return runToEnd(wrap(argv)); }

bool NamespacedNetwork::enterPrivate() {
    // A fresh namespace's loopback starts down. Its flags are read and IFF_UP is set through
    // interface ioctls on a datagram socket, which must be made after unshare so that they act
    // inside the new namespace.
    if (unshare(CLONE_NEWNET) != 0) return false;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = short(request.ifr_flags | IFF_UP);
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    close(fd);
    return up;
}
