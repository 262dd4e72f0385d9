/*
 * Sets up a USB service run. Peers start in the constructor, and fail() records any failure
 * without stopping construction. Their results (server ports, driver, tools) feed the service's
 * environment and configuration. Later queries read the driver's record file, the servers' printed
 * lines, the service's pipes and /proc.
 */
#include "support/UsbServiceRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <sstream>

#include "support/ProgramEnvironment.h"
#include "support/RawEndpoint.h"

namespace testsupport {

UsbServiceRun::UsbServiceRun(const Setup& setup) {
    // Servers start before configFor() runs, because their ports go into the ManualHubs line.
    for (const std::vector<std::string>& args : setup.servers) {
        servers_.push_back(std::make_unique<TestServerProcess>());
        if (!servers_.back()->start(args)) fail("test server " + std::to_string(servers_.size()) + " did not start");
    }
    driver_ = std::make_unique<SimProcess>(setup.driver);
    if (!driver_->ready()) fail("the stand-in driver did not start");
    ProgramEnvironment environment(dir_);
    environment.withDriver(*driver_);
    if (setup.tools) {
        tools_.emplace();
        tools_->setLoadedVersion("2.0.3");
        environment.withTools(*tools_);
    }
    service_.environment() = environment.with(setup.environment).values();
    service_.writeConfig(configFor(setup.config));
}

bool UsbServiceRun::fail(const std::string& reason) {
    // Only the first reason is kept, so failure() names the earliest peer that failed.
    if (failure_.empty()) failure_ = reason;
    return false;
}

std::string UsbServiceRun::configFor(const std::string& lines) const {
    if (servers_.empty()) return lines;
    std::string hubs;
    for (const auto& server : servers_) hubs += (hubs.empty() ? "" : ",") + ("127.0.0.1:" + std::to_string(server->port()));
    return "[Settings]\nManualHubs=" + hubs + "\n" + lines;
}

int UsbServiceRun::terminate(std::chrono::milliseconds timeout) {
    service_.process().signal(SIGTERM);
    return service_.process().wait(timeout);
}

std::vector<std::string> UsbServiceRun::attachedLocals() const {
    std::vector<std::string> locals;
    for (const std::string& record : driver_->records()) {
        if (record.rfind("ATTACH local=", 0) != 0) continue;
        // For "ATTACH local=3 vid=1", at is 13 and the local is "3"; with no space after it, the
        // rest of the line is taken.
        const size_t at = record.find("local=") + 6;
        locals.push_back(record.substr(at, record.find(' ', at) - at));
    }
    return locals;
}

std::vector<std::string> UsbServiceRun::localsByServer(std::chrono::milliseconds timeout) {
    const std::vector<std::string> locals = attachedLocals();
    if (locals.empty() || locals.size() != servers_.size()) return {};
    std::vector<std::string> byServer(servers_.size());
    // Only the first n-1 locals are probed. With three, locals 0 and 1 get a request, and the slot
    // left empty gets the last.
    for (size_t probe = 0; probe + 1 < locals.size(); ++probe) {
        std::vector<int> before;
        // Counts are taken before the request, so an increase afterwards marks the server that
        // received it.
        for (const auto& server : servers_) before.push_back(server->countLines("REQ type=13 "));
        driver_->command("request " + locals[probe] + " 13 8");
        size_t owner = servers_.size();
        const bool reached = waitFor(
            [&] {
                for (size_t s = 0; s < servers_.size() && owner == servers_.size(); ++s)
                    if (servers_[s]->countLines("REQ type=13 ") > before[s]) owner = s;
                return owner < servers_.size();
            },
            timeout);
        // A second local reaching an already owned server breaks the one-per-server mapping, so
        // the whole result is empty.
        if (!reached || !byServer[owner].empty()) return {};
        byServer[owner] = locals[probe];
    }
    for (std::string& local : byServer)
        if (local.empty()) local = locals.back();
    return byServer;
}

bool UsbServiceRun::waitForDevice(uint32_t address, std::chrono::milliseconds timeout) const {
    const std::string request = "DEVICE INFO," + device(address) + "\n";
    return waitFor([&] { return pipeExchangeUnderTheSendersLock(request).find("ADDRESS:") != std::string::npos; },
                   timeout);
}

// The senders' lock keeps this answer apart from theirs; a lock file the program has not made yet, or a lock
// another sender holds, is a "not yet".
std::string UsbServiceRun::pipeExchangeUnderTheSendersLock(const std::string& request) const {
    // The lock file sits under the base path beside the pipes; no file means the service has not
    // made it yet.
    const int lock = ::open((service_.base() + "_ipc/pipes.lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (lock < 0) return "";
    std::string answer;
    // LOCK_NB keeps a held lock from blocking, and the empty answer makes waitFor try again.
    if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
        answer = RawEndpoint::pipeExchange(service_.base(), service_.base() + "_response", request);
        ::flock(lock, LOCK_UN);
    }
    ::close(lock);
    return answer;
}

long UsbServiceRun::residentKb() const {
    std::istringstream status(readFile("/proc/" + std::to_string(service_.process().pid()) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

}  // namespace testsupport
