#include "AvahiSandbox.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Held while a sandbox exists, so sandboxes of parallel test runs (any build tree) take turns.
const char* const kLockPath = "/tmp/qv-avahi-sandbox.lock";

const char* const kConfig =
    "[server]\nhost-name=qvtest\ndomain-name=local\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\n"
    "enable-dbus=yes\nratelimit-interval-usec=1000000\nratelimit-burst=1000\n"
    "[wide-area]\nenable-wide-area=no\n"
    "[publish]\npublish-hinfo=no\npublish-workstation=no\n"
    "[reflector]\nenable-reflector=no\n";

// Runs a system tool to its end; its exit status, or -1 when it could not start or did not end in 5 s.
int runTool(const std::string& program, const std::vector<std::string>& args) {
    testsupport::ChildProcess tool;
    return tool.run(program, args, {}, 5s);
}

}  // namespace

AvahiSandbox::AvahiSandbox() {
    char pattern[] = "/tmp/qv-avahi-XXXXXX";
    if (::mkdtemp(pattern)) dir = pattern;
}

AvahiSandbox::~AvahiSandbox() {
    avahi.signal(SIGTERM);
    if (avahi.wait(5s) == -1) avahi.kill();
    if (!netns.empty()) runTool("ip", {"netns", "del", netns});
    if (!dir.empty()) runTool("rm", {"-rf", dir});
    if (lockFd >= 0) ::close(lockFd);  // releases the machine-wide lock
}

bool AvahiSandbox::takeMachineLock(int timeoutMs) {
    lockFd = ::open(kLockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lockFd < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

std::string AvahiSandbox::startBus() {
    if (!bus.start()) return "the private D-Bus daemon could not be started";
    // The dns_sd calls of this test process reach the daemon through the same private bus.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
    return std::string();
}

std::string AvahiSandbox::avahiLog() const { return avahi.stdoutText() + avahi.stderrText(); }

bool AvahiSandbox::waitForLog(const std::string& text, int timeoutMs) const {
    return testsupport::waitFor([&] { return avahiLog().find(text) != std::string::npos; },
                                std::chrono::milliseconds(timeoutMs));
}

std::string AvahiSandbox::start() {
    if (dir.empty()) return "no temporary directory";
    if (!takeMachineLock(90000)) return std::string("another avahi sandbox kept ") + kLockPath + " locked";
    if (runTool("avahi-daemon", {"--version"}) != 0) return "avahi-daemon is not installed";
    if (runTool("avahi-daemon", {"--check"}) == 0)
        return "an avahi-daemon already runs on this machine; only one can run";
    const std::string name = "qvmdns" + std::to_string(::getpid());
    if (runTool("ip", {"netns", "add", name}) != 0)
        return "no permission to create a network namespace ('ip netns add' failed)";
    netns = name;
    if (runTool("ip", {"netns", "exec", netns, "ip", "link", "set", "lo", "up"}) != 0)
        return "the namespace's loopback could not be brought up";
    const std::string busError = startBus();
    if (!busError.empty()) return busError;
    std::ofstream(dir + "/avahi-lo.conf") << kConfig;
    if (!avahi.start("ip", {"netns", "exec", netns, "avahi-daemon", "-f", dir + "/avahi-lo.conf", "--no-drop-root",
                            "--no-chroot", "--no-rlimits"},
                     {{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()}}))
        return "avahi-daemon could not be started";
    if (!waitForLog("Server startup complete", 10000))
        return "avahi-daemon did not complete its start-up: " + avahiLog();
    return std::string();
}
