#include "core/UseCommandRig.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include <mbedtls/md5.h>

#include "support/RawEndpoint.h"

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::readFile;

std::string UseCommandRig::programPath() { return testsupport::programPath("Quorvane"); }

std::string UseCommandRig::md5Hex(const std::string& text) {
    unsigned char digest[16];
    mbedtls_md5_ret(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

bool UseCommandRig::fail(const std::string& reason) {
    failure_ = reason + "\n" + program_.diagnostics();
    return false;
}

bool UseCommandRig::start(const std::vector<std::string>& serverArgs, const std::string& configExtra,
                          const std::vector<uint32_t>& devices) {
    std::vector<std::string> args = {"--serial", "SN1", "--name", "Hub1", "--print-requests", "--push-records"};
    args.insert(args.end(), serverArgs.begin(), serverArgs.end());
    if (!server.start(args)) return fail("the test server did not start");
    testsupport::writeFile(dir_.file("drv.script"), driverScript);
    if (!startDriver()) return fail("the stand-in driver did not start");
    writeConfig("[Settings]\nManualHubs=127.0.0.1:" + std::to_string(server.port()) + "\n" + configExtra);
    program_.environment()["QV_DRIVER_SOCKET"] = dir_.file("drv.sock");
    for (const auto& [name, value] : programEnvironment) program_.environment()[name] = value;
    return restartProgram(devices);
}

bool UseCommandRig::restartProgram(const std::vector<uint32_t>& devices) {
    if (!program_.start()) return fail("the program did not start");
    for (uint32_t address : devices)
        if (!waitForDevice(address)) return fail("the program never showed device " + std::to_string(address));
    return true;
}

bool UseCommandRig::startDriver() {
    driver_.reset(new ChildProcess);
    std::vector<std::string> args = {"--socket", dir_.file("drv.sock"), "--record", dir_.file("drv.rec"), "--script",
                                     dir_.file("drv.script")};
    args.insert(args.end(), driverOptions.begin(), driverOptions.end());
    return driver_->start(testsupport::programPath("tools/qvhcd-sim"), args) &&
           testsupport::waitFor([&] { return driver_->stdoutText().find("READY") != std::string::npos; }, 10s);
}

bool UseCommandRig::restartDriver() {
    driver_->signal(SIGKILL);
    driver_->wait(10s);
    return startDriver();
}

long UseCommandRig::programResidentKb() const {
    std::istringstream status(readFile("/proc/" + std::to_string(program_.process().pid()) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

int UseCommandRig::stopProgram() {
    program_.process().signal(SIGTERM);
    return program_.process().wait(20s);
}

UseCommandRig::Answer UseCommandRig::command(const std::string& text) {
    const testsupport::ServiceProgram::Sent sent = program_.send(text);
    return {sent.status, sent.line()};
}

bool UseCommandRig::waitForDevice(uint32_t address, std::chrono::milliseconds timeout) {
    const std::string request = "DEVICE INFO," + device(address) + "\n";
    return testsupport::waitFor(
        [&] { return pipeExchangeUnderTheSendersLock(request).find("ADDRESS:") != std::string::npos; }, timeout);
}

// A sender process costs the sanitizer build seconds of loading; a wait asks over the pipes directly. The
// senders' lock keeps its answer apart from theirs; a lock file the program has not made yet, or a lock
// another sender holds, is a "not yet".
std::string UseCommandRig::pipeExchangeUnderTheSendersLock(const std::string& request) const {
    const int lock = ::open((program_.base() + "_ipc/pipes.lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (lock < 0) return "";
    std::string answer;
    if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
        answer = RawEndpoint::pipeExchange(program_.base(), program_.base() + "_response", request);
        ::flock(lock, LOCK_UN);
    }
    ::close(lock);
    return answer;
}

std::string UseCommandRig::hook(const std::string& word) const {
    return "echo " + word + " >> '" + tracePath() + "'";
}

std::string UseCommandRig::trace() const { return readFile(tracePath()); }

bool UseCommandRig::waitForTrace(const std::string& expected, std::chrono::milliseconds timeout) {
    return testsupport::waitFor([&] { return trace() == expected; }, timeout);
}

std::string UseCommandRig::logText() const { return program_.logText(); }

bool UseCommandRig::waitForLog(const std::string& text, std::chrono::milliseconds timeout) {
    return program_.waitForLog(text, timeout);
}

std::string UseCommandRig::configText() const { return readFile(program_.config()); }

void UseCommandRig::writeConfig(const std::string& text) const { program_.writeConfig(text); }

std::vector<std::string> UseCommandRig::driverRecords(const std::string& prefix) const {
    std::vector<std::string> found;
    std::istringstream lines(readFile(dir_.file("drv.rec")));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}
