// UsbServiceRun: the program as a background service (ServiceProgram) that uses USB devices: test USB servers
// in its manual server list, the stand-in driver (SimProcess) it attaches their devices in, and the fake system
// tools reporting a current driver loaded; then which local address is whose and the attached devices.
//
// The peers start when the run is made (ready() / failure() say whether they did); the program starts when
// the test says so, with the configuration "[Settings]\nManualHubs=127.0.0.1:<port>,..." (no such line
// without servers) followed by the test's own lines. A typical USB test:
//
//     testsupport::UsbServiceRun run({{{"--print-requests", "--device-ext", "address=5,vid=1,pid=2"}},
//                                     "[AutoShare]\nAll=1\n"});
//     ASSERT_TRUE(run.ready()) << run.failure();
//     ASSERT_TRUE(run.service().start());
//     ASSERT_TRUE(run.driver().waitRecords("ATTACH local=", 1, 20s)) << run.service().logText();
//
// Ownership: owns the peers and the service; the service ends first (killed when still running), then the
// driver, the servers and the tools. Threading: use from the test's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/ChildProcess.h"
#include "support/FakeTools.h"
#include "support/ServiceProgram.h"
#include "support/SimProcess.h"
#include "support/TestServerProcess.h"

namespace testsupport {

class UsbServiceRun {
public:
    struct Setup {
        Setup(std::vector<std::vector<std::string>> serverArgs = {}, std::string configLines = "",
              std::vector<std::string> driverArgs = {})
            : servers(std::move(serverArgs)), config(std::move(configLines)), driver(std::move(driverArgs)) {}

        // One test server per entry, started with these arguments (the probe of localsByServer() needs
        // "--print-requests").
        std::vector<std::vector<std::string>> servers;
        // Configuration lines after the manual server list's.
        std::string config;
        // The stand-in driver's arguments.
        std::vector<std::string> driver;
        // The fake system tools first on PATH, with a current driver reported loaded ("2.0.3").
        bool tools = true;
        // Entries added to the program's environment.
        std::map<std::string, std::string> environment;
    };

    explicit UsbServiceRun(const Setup& setup);
    UsbServiceRun(const UsbServiceRun&) = delete;
    UsbServiceRun& operator=(const UsbServiceRun&) = delete;

    // Whether every peer started; failure() names the one that did not.
    bool ready() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }

    TestServerProcess& server(size_t index = 0) { return *servers_.at(index); }
    SimProcess& driver() { return *driver_; }
    const SimProcess& driver() const { return *driver_; }
    // The fake tools; only with Setup::tools.
    FakeTools& tools() { return *tools_; }
    ServiceProgram& service() { return service_; }
    const ServiceProgram& service() const { return service_; }
    const TempDir& dir() const { return dir_; }

    // Ends the service with SIGTERM (the exit path scripts and the system use); its exit status.
    int terminate(std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // The local addresses of the driver's "ATTACH local=<n> ..." records, in their order.
    std::vector<std::string> attachedLocals() const;
    // Which local address is whose: the local address of each server's attached device, by the servers'
    // order. Every attached device but the last gets one request (type 13), and the server it reaches owns
    // it; the last is the remaining server's. Empty when the attached devices are not one per server or a
    // request reaches no server within `timeout`.
    std::vector<std::string> localsByServer(std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // Waits until the program knows the device of server address `address`, asking "DEVICE INFO" over the
    // command interface's pipes (a sender process costs the sanitizer build seconds of loading).
    bool waitForDevice(uint32_t address, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // A device as commands name it: the host name the test server reports ("testhub.local"), "." and the address.
    static std::string device(uint32_t address) { return "testhub.local." + std::to_string(address); }
    // The program's resident memory in KiB (VmRSS); -1 when it cannot be read.
    long residentKb() const;

private:
    bool fail(const std::string& reason);
    // One exchange over the pipes while holding the senders' lock; "" when the lock is not to be had.
    std::string pipeExchangeUnderTheSendersLock(const std::string& request) const;
    std::string configFor(const std::string& lines) const;

    std::string failure_;
    TempDir dir_;
    std::optional<FakeTools> tools_;
    std::vector<std::unique_ptr<TestServerProcess>> servers_;
    std::unique_ptr<SimProcess> driver_;
    ServiceProgram service_{dir_};  // ends before the peers
};

}  // namespace testsupport
