#include "core/UseCommandRig.h"

#include <cstdio>

#include <mbedtls/md5.h>

using namespace std::chrono_literals;
using testsupport::readFile;

std::string UseCommandRig::programPath() { return testsupport::programPath("Quorvane"); }

std::string UseCommandRig::md5Hex(const std::string& text) {
    unsigned char digest[16];
    mbedtls_md5_ret(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    char hex[33];
    // snprintf's limit of 3 fits two digits plus their NUL; the last NUL, at hex[32], ends the
    // 32-character string.
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

// Always false, so callers can return fail(...) in one step; the program's diagnostics follow the
// reason on a new line.
bool UseCommandRig::fail(const std::string& reason) {
    failure_ = reason + "\n" + program().diagnostics();
    return false;
}

bool UseCommandRig::start(const std::vector<std::string>& serverArgs, const std::string& configExtra,
                          const std::vector<uint32_t>& devices) {
    testsupport::UsbServiceRun::Setup setup;
    std::vector<std::string> args = {"--serial", "SN1", "--name", "Hub1", "--print-requests", "--push-records"};
    args.insert(args.end(), serverArgs.begin(), serverArgs.end());
    setup.servers = {args};
    setup.config = configExtra;
    setup.driver = driverOptions;
    // The script goes into the rig's temporary directory and is passed with --script only when one
    // was set.
    if (!driverScript.empty()) {
        testsupport::writeFile(traceDir_.file("drv.script"), driverScript);
        setup.driver.insert(setup.driver.end(), {"--script", traceDir_.file("drv.script")});
    }
    setup.tools = false;
    setup.environment = programEnvironment;
    run_ = std::make_unique<testsupport::UsbServiceRun>(setup);
    if (!run_->ready()) return fail(run_->failure());
    return restartProgram(devices);
}

bool UseCommandRig::restartProgram(const std::vector<uint32_t>& devices) {
    if (!program().start()) return fail("the program did not start");
    // Devices are awaited in the given order, and the first one missing ends start with its
    // address in the reason.
    for (uint32_t address : devices)
        if (!waitForDevice(address)) return fail("the program never showed device " + std::to_string(address));
    return true;
}

bool UseCommandRig::restartDriver() { return run_->driver().restart(); }

long UseCommandRig::programResidentKb() const { return run_->residentKb(); }

int UseCommandRig::stopProgram() { return run_->terminate(); }

UseCommandRig::Answer UseCommandRig::command(const std::string& text) {
    const testsupport::ServiceProgram::Sent sent = program().send(text);
    return {sent.status, sent.line()};
}

bool UseCommandRig::waitForDevice(uint32_t address, std::chrono::milliseconds timeout) {
    return run_->waitForDevice(address, timeout);
}

std::string UseCommandRig::hook(const std::string& word) const {
    // Single quotes keep the trace path one shell word, and >> appends, so hooks leave one line
    // each in call order.
    return "echo " + word + " >> '" + tracePath() + "'";
}

std::string UseCommandRig::trace() const { return readFile(tracePath()); }

bool UseCommandRig::waitForTrace(const std::string& expected, std::chrono::milliseconds timeout) {
    // Compares the whole trace for equality, so a trace grown past expected never matches and the
    // wait runs out.
    return testsupport::waitFor([&] { return trace() == expected; }, timeout);
}

std::string UseCommandRig::logText() const { return program().logText(); }

bool UseCommandRig::waitForLog(const std::string& text, std::chrono::milliseconds timeout) {
    return program().waitForLog(text, timeout);
}

std::string UseCommandRig::configText() const { return readFile(program().config()); }

void UseCommandRig::writeConfig(const std::string& text) const { program().writeConfig(text); }

std::vector<std::string> UseCommandRig::driverRecords(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& line : run_->driver().records())
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}
