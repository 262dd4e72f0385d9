// Sleep and wake of the service-mode program with two test servers and a stand-in login manager on a
// private bus: a delay lock is held while running; before the system sleeps every server link closes and
// the lock is released about two seconds later; after waking a new lock is taken and the servers are
// connected again. Power signals from any other bus name change nothing.
#include <gtest/gtest.h>

#include <signal.h>

#include "platform/PowerNotifier.h"
#include "support/ChildProcess.h"
#include "support/FakeLogindProcess.h"
#include "support/PrivateBus.h"
#include "support/ServiceProgram.h"
#include "support/TestServerProcess.h"
#include "support/TextCount.h"

using namespace std::chrono_literals;
using testsupport::ChildProcess;

namespace {

using Match = TestServerProcess::Match;

// Starts `service` with the servers in its manual list, refreshed every second, on the system bus at
// `busAddress`; true once every server has seen the login.
bool startWithServers(testsupport::ServiceProgram& service, const std::string& busAddress,
                      const std::vector<TestServerProcess*>& servers) {
    std::string hubs;
    for (TestServerProcess* server : servers)
        hubs += (hubs.empty() ? "" : ",") + std::string("127.0.0.1:") + std::to_string(server->port());
    // AutoFind=0 keeps the client to the manual list, and AutoRefreshLookupPeriod=1 gives the
    // one-second refresh.
    service.writeConfig("[General]\nAutoFind=0\nAutoRefreshLookupPeriod=1\n[Settings]\nManualHubs=" + hubs + "\n");
    // Set before start so the child process gets the private bus address and not the machine's
    // system bus.
    service.environment()["DBUS_SYSTEM_BUS_ADDRESS"] = busAddress;
    if (!service.start()) return false;
    // The servers are waited on in turn, each with its own 20-second limit; the first one that
    // misses its login fails the whole start.
    for (TestServerProcess* server : servers)
        if (!server->waitForLine("LOGIN", 20s)) return false;
    return true;
}

// The stand-in login manager on a private bus of its own.
struct LoginManager {
    // The bus must be up before logind is given its address; the && means logind is never started
    // if the bus fails.
    bool start(const std::vector<std::string>& args = {}) { return bus.start() && logind.start(bus.address(), args); }
    std::string address() const { return bus.address(); }
    testsupport::PrivateBus bus;
    testsupport::FakeLogindProcess logind;
};

}  // namespace

TEST(ProgramSleep, LinksCloseBeforeSleepUnderADelayLockAndReturnAfterWaking) {
    testsupport::TempDir dir;
    testsupport::ServiceProgram program(dir);
    LoginManager login;
    ASSERT_TRUE(login.start());
    testsupport::FakeLogindProcess& logind = login.logind;
    TestServerProcess a, b;
    ASSERT_TRUE(a.start({"--serial", "SLEEP-A"}));
    ASSERT_TRUE(b.start({"--serial", "SLEEP-B"}));
    ASSERT_TRUE(startWithServers(program, login.address(), {&a, &b})) << program.logText();
    // waitOutput returns the matching output line, or empty text on timeout, so the request
    // details of the first lock can be checked.
    const std::string lock = logind.waitOutput("LOCK-TAKEN 1", 20s);
    EXPECT_NE(lock.find("what=sleep mode=delay"), std::string::npos) << lock;

    // A sleep signal sent from another bus name must only be logged; no server link may close.
    logind.command("impostor true");
    ASSERT_FALSE(logind.waitOutput("SENT impostor").empty());
    ASSERT_TRUE(program.waitForLog("Ignored a sleep signal from")) << program.logText();
    EXPECT_EQ(a.countLines("DISCONNECTED", Match::whole) + b.countLines("DISCONNECTED", Match::whole), 0);

    logind.command("sleep true");
    ASSERT_FALSE(logind.waitOutput("SENT sleep=true").empty());
    // The clock starts once logind reports sending, so held measures the time from the signal
    // until the lock is released. The bounds check a hold of about two seconds that is neither
    // skipped nor stuck.
    const auto signalled = std::chrono::steady_clock::now();
    EXPECT_TRUE(a.waitForLine("DISCONNECTED", 10s));
    EXPECT_TRUE(b.waitForLine("DISCONNECTED", 10s));
    ASSERT_FALSE(logind.waitOutput("LOCK-RELEASED 1", 15s).empty());
    const auto held = std::chrono::steady_clock::now() - signalled;
    EXPECT_GE(held, 1900ms) << "the sleep is held back for the closes";
    EXPECT_LT(held, 8s);
    // One CONNECTED line per server, the one from the start: the one-second refreshes during the
    // hold open no link.
    EXPECT_EQ(a.countLines("CONNECTED", Match::whole) + b.countLines("CONNECTED", Match::whole), 2) << "the refreshes meanwhile connect nothing";

    logind.command("sleep false");
    EXPECT_FALSE(logind.waitOutput("LOCK-TAKEN 2", 10s).empty()) << "a new lock after waking";
    // A second CONNECTED line on each server marks the reconnection after waking.
    EXPECT_TRUE(testsupport::waitFor([&] { return a.countLines("CONNECTED", Match::whole) == 2 && b.countLines("CONNECTED", Match::whole) == 2; },
                                     20s));
    // The search starts after the DISCONNECTED line, so it finds the new login after waking and
    // not the first one.
    EXPECT_TRUE(a.waitForLine("LOGIN", 10s, a.indexOf("DISCONNECTED") + 1));
    EXPECT_TRUE(b.waitForLine("LOGIN", 10s, b.indexOf("DISCONNECTED") + 1));

    EXPECT_EQ(program.send("EXIT").status, 0);
    EXPECT_EQ(program.process().wait(20s), 0);
    // The lock taken after waking is released when the program exits.
    EXPECT_FALSE(logind.waitOutput("LOCK-RELEASED 2", 10s).empty());
}

TEST(ProgramSleep, TermSignalDuringTheHoldEndsTheProgramPromptly) {
    testsupport::TempDir dir;
    testsupport::ServiceProgram program(dir);
    LoginManager login;
    ASSERT_TRUE(login.start());
    testsupport::FakeLogindProcess& logind = login.logind;
    TestServerProcess a;
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(startWithServers(program, login.address(), {&a})) << program.logText();
    ASSERT_FALSE(logind.waitOutput("LOCK-TAKEN 1", 20s).empty());
    logind.command("sleep true");
    ASSERT_TRUE(a.waitForLine("DISCONNECTED", 10s));
    program.process().signal(SIGTERM);
    // SIGTERM arrives while the lock is still held for the closes; the program must end with
    // status 0 within 6 seconds and still release the lock.
    EXPECT_EQ(program.process().wait(6s), 0) << program.logText();
    EXPECT_FALSE(logind.waitOutput("LOCK-RELEASED 1", 5s).empty());
}

TEST(ProgramSleep, WithoutABusOrALockTheClientRunsOn) {
    struct Case {
        const char* name;
        bool busRuns;
        const char* logLine;
    };
    const Case cases[] = {
        {"no system bus", false, PowerNotifier::registrationFailedText},
        {"no lock granted", true, "No sleep delay lock granted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
    testsupport::ServiceProgram program(dir);
        LoginManager login;
        // A socket path in the private directory that nothing listens on, so connecting to the bus
        // fails in the first case.
        std::string address = "unix:path=" + dir.file("no-bus");
        if (c.busRuns) {
            // This logind refuses the lock, so the bus works but no lock is granted.
            ASSERT_TRUE(login.start({"--refuse-inhibit"}));
            address = login.address();
        }
        TestServerProcess a;
        ASSERT_TRUE(a.start());
        ASSERT_TRUE(startWithServers(program, address, {&a})) << program.logText();
        ASSERT_TRUE(program.waitForLog(c.logLine)) << program.logText();
        if (c.busRuns) {
            login.logind.command("sleep true");  // the links still close
            EXPECT_TRUE(a.waitForLine("DISCONNECTED", 10s));
        }
        EXPECT_EQ(program.send("VERSION").status, 0);
        // Each case must log its failure line exactly once, even with the refreshes and the sleep
        // signal that followed.
        EXPECT_EQ(testsupport::countOf(program.logText(), c.logLine), 1u);
        EXPECT_EQ(program.send("EXIT").status, 0);
        EXPECT_EQ(program.process().wait(20s), 0);
    }
}
