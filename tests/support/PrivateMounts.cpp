/*
 * Sets up private mount namespaces for tests in two ways. inPrivateMounts only builds a command
 * line that does it in a child, through unshare(1) and a shell script. The enter functions call
 * unshare on the calling thread and then mount directly. Each enter function starts with
 * enterPrivateNamespace, so the tmpfs and bind mounts that follow stay in the new namespace.
 * Results are text built from errno, with the empty string meaning success.
 */
#include "support/PrivateMounts.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

namespace {
// Appends the errno text of the call that just failed, so it must be called straight after that
// call, before anything else can change errno.
std::string failed(const std::string& what) { return what + ": " + std::strerror(errno); }

// A fresh mount namespace for the calling thread, from which nothing propagates back.
std::string enterPrivateNamespace() {
    if (unshare(CLONE_NEWNS) != 0) return failed("no private mount namespace");
    // Without making every mount recursively private, mounts made here could propagate to peers in
    // the machine's namespace wherever / is a shared mount.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return failed("the mounts cannot be made private");
    return std::string();
}
}  // namespace

std::vector<std::string> inPrivateMounts(const std::vector<std::string>& argv, const RunFolders& runFolders) {
    // The folders come as pairs of arguments (name, source) up to "--", the command after it.
    const std::string script =
        "set -e; mount -t tmpfs -o mode=0755 qvprivate /run; "
        "while [ \"$1\" != -- ]; do mkdir -p \"/run/$1\"; mount --bind \"$2\" \"/run/$1\"; shift 2; done; shift; "
        "if [ -e /dev/log ]; then mount --bind /dev/null /dev/log; fi; "
        "exec \"$@\"";
    // The trailing "sh" becomes $0 of the script, so the folder pairs start at $1; e.g. folders
    // {("avahi-daemon", "/tmp/a")} and argv {"daemon", "-f"} give ... "sh", "avahi-daemon",
    // "/tmp/a", "--", "daemon", "-f".
    std::vector<std::string> wrapped = {"unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh"};
    for (const auto& folder : runFolders) wrapped.insert(wrapped.end(), {folder.first, folder.second});
    wrapped.push_back("--");
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

std::string enterPrivateRunFolder(const RunFolders& runFolders) {
    std::string why = enterPrivateNamespace();
    if (!why.empty()) return why;
    // The new tmpfs hides all of the machine's /run in this namespace.
    if (mount("qvprivate", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) return failed("no private /run");
    for (const auto& folder : runFolders) {
        const std::string target = "/run/" + folder.first;
        // The tmpfs is fresh, so this fails on a name given twice (EEXIST) or a nested name whose
        // parent is absent, unlike the script's mkdir -p.
        if (mkdir(target.c_str(), 0755) != 0) return failed("cannot make " + target);
        if (mount(folder.second.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return failed("cannot mount " + folder.second + " at " + target);
    }
    return std::string();
}

std::string enterPrivateDevFolder() {
    std::string why = enterPrivateNamespace();
    if (!why.empty()) return why;
    if (mount("qvprivatedev", "/dev", "tmpfs", MS_NOSUID | MS_NOEXEC, "mode=0755") != 0)
        return failed("no private /dev");
    return std::string();
}

std::string enterPrivateHostsFile(const std::string& hostsFile) {
    std::string why = enterPrivateNamespace();
    if (!why.empty()) return why;
    // Binds the test's file over the machine's /etc/hosts only inside the new namespace.
    if (mount(hostsFile.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
        return failed("cannot mount " + hostsFile + " at /etc/hosts");
    return std::string();
}

}  // namespace testsupport
