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

const char* const kConfig =
    "[server]\nhost-name=qvtest\ndomain-name=local\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\n"
    "enable-dbus=yes\nratelimit-interval-usec=1000000\nratelimit-burst=1000\n"
    "[wide-area]\nenable-wide-area=no\n"
    "[publish]\npublish-hinfo=no\npublish-workstation=no\n"
    "[reflector]\nenable-reflector=no\n";

}  // namespace

AvahiSandbox::~AvahiSandbox() {
    avahi.stop(SIGTERM, 5s);
    network.reset();  // after the daemon inside it has ended
}

std::string AvahiSandbox::startBus() {
    if (!bus.start()) return "the private D-Bus daemon could not be started";
    // The dns_sd calls of this test process reach the daemon through the same private bus.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
    return std::string();
}

bool AvahiSandbox::waitForLog(const std::string& text, int timeoutMs) const {
    return testsupport::waitFor(
        [&] { return testsupport::readFile(dir.file("avahi.log")).find(text) != std::string::npos; },
        std::chrono::milliseconds(timeoutMs));
}

std::string AvahiSandbox::start() {
    if (SandboxProcess::run({"avahi-daemon", "--version"}, 5s) != 0) return "avahi-daemon is not installed";
    if (SandboxProcess::run({"unshare", "--version"}, 5s) != 0) return "unshare is not installed";
    network = std::make_unique<NamespacedNetwork>(false);
    if (!network->error().empty()) return network->error();
    const std::string busError = startBus();
    if (!busError.empty()) return busError;
    std::ofstream(dir.file("avahi-lo.conf")) << kConfig;
    if (mkdir(dir.file("avahi-run").c_str(), 0755) != 0) return "no folder for the daemon's socket";
    const std::vector<std::string> daemon = {"avahi-daemon", "-f", dir.file("avahi-lo.conf"), "--no-drop-root",
                                             "--no-chroot", "--no-rlimits"};
    if (!avahi.start(network->wrap(testsupport::inPrivateMounts(daemon, runFolders())), dir.file("avahi.log"),
                     {{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()}}))
        return "avahi-daemon could not be started";
    if (!waitForLog("Server startup complete", 10000))
        return "avahi-daemon did not complete its start-up: " + testsupport::readFile(dir.file("avahi.log"));
    return std::string();
}
