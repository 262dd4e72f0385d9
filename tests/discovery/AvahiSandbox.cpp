/*
 * Brings up and tears down the private avahi-daemon. start() checks that both tools run, makes the
 * network namespace, starts the private bus, writes the loopback-only configuration and launches
 * the daemon inside private mounts and the namespace. It then waits for the daemon's start-up line
 * in its output. Each step returns a reason text on failure, and the first failing step ends
 * start(). The destructor signals the daemon, kills it if it lingers, and only then drops the
 * namespace.
 */
#include "AvahiSandbox.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "support/PrivateMounts.h"

using namespace std::chrono_literals;

namespace {

// Keeps the daemon on the loopback interface over IPv4 only, with D-Bus on (the route by which
// dns_sd calls reach it), wide-area lookup and the reflector off, and no host info or workstation
// records. The rate limit allows bursts of up to 1000 packets per one-second interval.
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

AvahiSandbox::~AvahiSandbox() {
    // SIGTERM first, so the daemon may end on its own; if it has not ended within 5 s it is
    // killed.
    avahi.signal(SIGTERM);
    if (avahi.wait(5s) == -1) avahi.kill();
    network.reset();  // after the daemon inside it has ended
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
    // A missing tool or a non-zero exit from --version becomes a skip reason, not a failure.
    if (runTool("avahi-daemon", {"--version"}) != 0) return "avahi-daemon is not installed";
    if (runTool("unshare", {"--version"}) != 0) return "unshare is not installed";
    network = std::make_unique<NamespacedNetwork>(false);
    if (!network->error().empty()) return network->error();
    const std::string busError = startBus();
    if (!busError.empty()) return busError;
    std::ofstream(dir.file("avahi-lo.conf")) << kConfig;
    // This folder is what runFolders() maps to /run/avahi-daemon, so the daemon's socket lands
    // here.
    if (mkdir(dir.file("avahi-run").c_str(), 0755) != 0) return "no folder for the daemon's socket";
    const std::vector<std::string> daemon = {"avahi-daemon", "-f", dir.file("avahi-lo.conf"), "--no-drop-root",
                                             "--no-chroot", "--no-rlimits"};
    // The daemon command is wrapped in private mounts first and in the namespace second, so the
    // mounts are made inside the namespace. The first element of the result is the program to run,
    // and the rest are its arguments.
    const std::vector<std::string> wrapped = network->wrap(testsupport::inPrivateMounts(daemon, runFolders()));
    // The private bus address is passed to the daemon's environment explicitly, beside the setenv
    // done for this process in startBus().
    if (!avahi.start(wrapped.front(), std::vector<std::string>(wrapped.begin() + 1, wrapped.end()),
                     {{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()}}))
        return "avahi-daemon could not be started";
    // Waits up to 10 s for the daemon's own start-up line; on time-out, its output so far becomes
    // part of the skip reason.
    if (!waitForLog("Server startup complete", 10000))
        return "avahi-daemon did not complete its start-up: " + avahiLog();
    return std::string();
}
