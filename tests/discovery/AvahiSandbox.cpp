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

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

AvahiSandbox::AvahiSandbox() {
    char pattern[] = "/tmp/qv-avahi-XXXXXX";
    if (::mkdtemp(pattern)) dir = pattern;
}

AvahiSandbox::~AvahiSandbox() {
    avahi.stop(SIGTERM, 5s);
    if (!netns.empty()) SandboxProcess::run({"ip", "netns", "del", netns}, 5s);
    if (!dir.empty()) SandboxProcess::run({"rm", "-rf", dir}, 5s);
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

bool AvahiSandbox::waitForLog(const std::string& text, int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (readFile(dir + "/avahi.log").find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

std::string AvahiSandbox::start() {
    if (dir.empty()) return "no temporary directory";
    if (!takeMachineLock(90000)) return std::string("another avahi sandbox kept ") + kLockPath + " locked";
    if (SandboxProcess::run({"avahi-daemon", "--version"}, 5s) != 0) return "avahi-daemon is not installed";
    if (SandboxProcess::run({"avahi-daemon", "--check"}, 5s) == 0)
        return "an avahi-daemon already runs on this machine; only one can run";
    const std::string name = "qvmdns" + std::to_string(::getpid());
    if (SandboxProcess::run({"ip", "netns", "add", name}, 5s) != 0)
        return "no permission to create a network namespace ('ip netns add' failed)";
    netns = name;
    if (SandboxProcess::run({"ip", "netns", "exec", netns, "ip", "link", "set", "lo", "up"}, 5s) != 0)
        return "the namespace's loopback could not be brought up";
    const std::string busError = startBus();
    if (!busError.empty()) return busError;
    std::ofstream(dir + "/avahi-lo.conf") << kConfig;
    if (!avahi.start({"ip", "netns", "exec", netns, "avahi-daemon", "-f", dir + "/avahi-lo.conf", "--no-drop-root",
                      "--no-chroot", "--no-rlimits"},
                     dir + "/avahi.log", {{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()}}))
        return "avahi-daemon could not be started";
    if (!waitForLog("Server startup complete", 10000))
        return "avahi-daemon did not complete its start-up: " + readFile(dir + "/avahi.log");
    return std::string();
}
