// USB debug mode with the client's own parts in this process: the connection manager with test servers
// on loopback, the driver bridge with the stand-in driver (which writes its marker lines into a system log
// of the test's own), and the debug-mode handlers on the bus.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>

#include "core/DebugMode.h"
#include "core/DriverControlHost.h"
#include "driver/OSXClientDriver.h"
#include "support/SimProcess.h"
#include "foundation/EventBus.h"
#include "foundation/MessageBoxEvent.h"
#include "app/ConnectionManagerLink.h"
#include "core/ConnectionManager.h"
#include "link/DriverSinkSlot.h"
#include "platform/SocketDriverUserClient.h"
#include "support/ChildProcess.h"
#include "support/FakeApplication.h"
#include "support/FoundServerOffer.h"
#include "support/StartedTimers.h"
#include "support/TestServerProcess.h"
#include "support/WxTestApp.h"

using namespace std::chrono_literals;
using testsupport::readFile;

namespace {

// One message box as BusLog records it: its text as UTF-8 and its style bits, compared field by
// field so whole vectors of boxes can be checked with EXPECT_EQ.
struct Box {
    std::string text;
    int64_t style;
    bool operator==(const Box& other) const { return text == other.text && style == other.style; }
};
// Lets gtest print a Box in failure messages, style first, then text.
std::ostream& operator<<(std::ostream& out, const Box& box) { return out << box.style << " " << box.text; }

// The core's side for the handlers: the real connection manager's count, a scripted answer to the
// question, and a driver bridge bound to the stand-in driver.
class TestHost : public DriverControlHost {
public:
    // `manager` binds to the fixture's unique_ptr, which is declared after the host and filled
    // only in SetUp, so the host and its ConnectionManagerLink must not read it before then.
    TestHost(FakeApplication& app, SimProcess& sim, const std::unique_ptr<ConnectionManager>& manager)
        : app_(app), sim_(sim), manager_(manager), link_(manager) {}
    // Shuts the driver bridge down while the socket client and `sim` still exist, before the
    // unique_ptr destroys it.
    ~TestHost() override {
        if (driver) driver->shutdown();
    }
    // Reads the live count from the real manager; before SetUp or after TearDown resets the
    // pointer it reports 0.
    int connectionCount() override { return manager_ ? manager_->getConnectionCount() : 0; }
    // Records each question in UTF-8 and returns the scripted answer at once, so no dialog is
    // shown and tests can check how often the debug handler asked.
    int askQuestion(const wxString& text, int style) override {
        questions.push_back(text.utf8_string());
        return answer;
    }
    // Binds at most once: a non-null driverPointer returns true with no new bridge. A failed bind
    // leaves `driver` set but the slot null, so a later call builds and binds a fresh bridge on
    // the socket of `sim`.
    bool bindClientDriver() override {
        if (driverPointer.get()) return true;
        driver = std::make_unique<OSXClientDriver>(&app_, true, &link_,
                                                   std::make_unique<SocketDriverUserClient>(sim_.socketPath()));
        if (!driver->bindToDriver()) return false;
        // The slot is published only after a successful bind; tests check it stays null whenever
        // debug mode does not start.
        driverPointer.set(driver.get());
        return true;
    }

    // Tests set this to another dialog result to decline.
    int answer = 2;  // wxYES
    std::vector<std::string> questions;
    std::unique_ptr<OSXClientDriver> driver;
    // The same slot is handed to the ConnectionManager in SetUp, so a bound driver becomes visible
    // to the manager through it.
    DriverSinkSlot driverPointer;

private:
    FakeApplication& app_;
    SimProcess& sim_;
    const std::unique_ptr<ConnectionManager>& manager_;
    ConnectionManagerLink link_;
};

// Collects the message boxes; bound last, it sees EVT_DEBUG_FINISHED before the debug handler and can hold it back
// until a test step is done.
class BusLog : public wxEvtHandler {
public:
    // Subscribing in the constructor makes this the last handler on the bus, because the fixture
    // creates it after `debug.bindEvents()`.
    BusLog() {
        subscriptions.add<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(this, &BusLog::onBox);
        subscriptions.add<EVT_DEBUG_FINISHED>(this, &BusLog::onFinished);
    }
    std::vector<Box> boxes;
    int finished = 0;
    std::function<void()> beforeCapture;

private:
    // Skip passes the event on to the remaining handlers; only boxes that carry a payload are
    // recorded.
    void onBox(wxThreadEvent& event) {
        event.Skip();
        if (auto box = Bus::payloadOf<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(event)) boxes.push_back({box->text.utf8_string(), box->style});
    }
    // Skip comes first, so the debug handler still receives the event after `beforeCapture`
    // returns; the hook can therefore change the system log just before the capture reads it.
    void onFinished(wxThreadEvent& event) {
        event.Skip();
        ++finished;
        if (beforeCapture) beforeCapture();
    }

    Bus::Subscriptions subscriptions;  // last: unbinds first
};

// Appends to the end of the file, creating it if needed; the temporary stream closes at the end of
// the statement, so the text is on disk before the call returns.
void append(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::app) << text; }

class DebugCaptureTest : public ::testing::Test {
protected:
    // The order matters: the manager gets the host's driver slot, the debug handlers bind before
    // BusLog so that BusLog, bound later, sees each event before them.
    void SetUp() override {
        testsupport::ensureApp();
        app.set("/General/AutoFind", "0");
        manager = std::make_unique<ConnectionManager>(&app, timers, &host.driverPointer);
        debug.bindEvents();
        log = std::make_unique<BusLog>();
    }
    // Tears down in reverse: BusLog unbinds first, then debug mode and the manager end, and events
    // still queued are pumped out before the fixture's members are destroyed.
    void TearDown() override {
        log.reset();
        debug.shutdown();
        manager.reset();
        testsupport::pumpPending();
    }
    // Connects the client to `count` test servers.
    void connectServers(int count) {
        for (int i = 0; i < count; ++i) {
            // Serials continue from the running servers: with one already up, the next is "SN2".
            const std::string serial = "SN" + std::to_string(servers.size() + 1);
            servers.emplace_back(new TestServerProcess);
            ASSERT_TRUE(servers.back()->start({"--serial", serial}));
            testsupport::offerFoundServer(&app, "127.0.0.1", servers.back()->port(), serial);
        }
        for (auto& server : servers)
            ASSERT_TRUE(testsupport::pumpUntil([&] { return server->waitForLine("LOGIN", 0ms); }, 10s));
    }
    // Posting and then pumping pending events runs the debug handler, and what it posts, before
    // toggle returns.
    void toggle() {
        Bus::postSignal<EVT_TOGGLE_DEBUG>();
        testsupport::pumpPending();
    }
    // The marker the stand-in driver was given with `level`, once it has it.
    std::string markerOfLevel(int level) {
        const std::string prefix = "DEBUG level=" + std::to_string(level) + " marker=";
        if (!sim.waitRecords(prefix, 1, 5s)) return "";
        for (const std::string& line : sim.records())
            if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
        return "";
    }
    bool waitForFile(const std::string& path, const std::string& text) {
        return testsupport::waitFor([&] { return readFile(path).find(text) != std::string::npos; }, 5s);
    }
    bool waitForBoxes(size_t n) {
        return testsupport::pumpUntil([&] { return log->boxes.size() >= n; }, 10s);
    }

    // Members are built in declaration order: the temp dir and its file paths first, then `sim`
    // with its log path, then the host, which only stores a reference to `manager` declared after
    // it.
    testsupport::TempDir dir;
    const std::string systemLog = dir.file("system.log"), capture = dir.file("quorvane_driver.log");
    // `--system-log` makes the driver process write its marker lines into the test's own file,
    // which DebugMode then reads as the system log.
    SimProcess sim{{"--system-log", systemLog}};
    FakeApplication app;
    testsupport::StartedTimers timers;
    TestHost host{app, sim, manager};
    std::unique_ptr<ConnectionManager> manager;
    std::vector<std::unique_ptr<TestServerProcess>> servers;
    // DebugMode gets the system log to read and the capture path to write.
    DebugMode debug{app, host, DebugLogFiles{systemLog, capture}, timers};
    std::unique_ptr<BusLog> log;
};

}  // namespace

TEST_F(DebugCaptureTest, WithoutExactlyOneServerOnlyTheReasonIsShown) {
    struct Case {
        int servers;
        const char* text;
    };
    // `servers` counts the target total, not how many to add: the first case adds 0, the second
    // adds 2 - 0 = 2.
    const Case cases[] = {{0, DebugMode::noServerText}, {2, DebugMode::severalServersText}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.servers);
        connectServers(c.servers - static_cast<int>(servers.size()));
        log->boxes.clear();
        toggle();
        // Exactly one box with the reason, and debug mode stays off.
        EXPECT_EQ(log->boxes, (std::vector<Box>{{c.text, 516}}));
        EXPECT_FALSE(app.flags.debugMode);
    }
    EXPECT_TRUE(host.questions.empty());
    // No question was asked and no driver bound in any case.
    EXPECT_EQ(host.driverPointer.get(), nullptr);
}

TEST_F(DebugCaptureTest, DecliningTheQuestionChangesNothing) {
    connectServers(1);
    // Declining must leave everything as it was: one question, no box, no driver bound and no
    // connection recorded by `sim`.
    host.answer = 8;  // wxNO
    toggle();
    EXPECT_EQ(host.questions, (std::vector<std::string>{DebugMode::questionText}));
    EXPECT_FALSE(app.flags.debugMode);
    EXPECT_TRUE(log->boxes.empty());
    EXPECT_EQ(host.driverPointer.get(), nullptr);
    EXPECT_EQ(sim.countRecords("CONNECTED"), 0);
}

TEST_F(DebugCaptureTest, APeriodIsMarkedInTheDriverAndItsLinesAreCopiedForTheUser) {
    connectServers(1);
    // Seeds lines from another period, with a different marker, before debug mode starts; none of
    // them may reach the capture.
    testsupport::writeFile(systemLog, "before 1\nold 1600000000000000, 1\nold line\nold 1600000000000000, 0\n");
    const auto started = std::chrono::system_clock::now();
    toggle();
    ASSERT_TRUE(app.flags.debugMode);
    // Switching it on says so.
    ASSERT_TRUE(waitForBoxes(1));
    EXPECT_EQ(log->boxes[0], (Box{DebugMode::onText, 2052}));
    const std::string marker = markerOfLevel(1);
    ASSERT_FALSE(marker.empty());
    // The marker is read as UTC microseconds and must fall within a minute after the toggle began.
    const long long micros = std::stoll(marker);
    const long long startMicros =
        std::chrono::duration_cast<std::chrono::microseconds>(started.time_since_epoch()).count();
    EXPECT_GE(micros, startMicros);
    EXPECT_LT(micros, startMicros + 60'000'000) << "UTC microseconds at the start";
    // The driver's opening line is the marker followed by ", 1".
    ASSERT_TRUE(waitForFile(systemLog, marker + ", 1"));
    // These lines come inside the period and are captured, including one whose other marker ends
    // in ", 0": only this period's marker closes it.
    append(systemLog, "between 1\nanother 1700000000000000, 0\n");

    // Runs on EVT_DEBUG_FINISHED before the debug handler: once the closing line is in, it appends
    // a line that must not be captured.
    log->beforeCapture = [&] {  // the driver's closing line is in the log; then lines after it
        ASSERT_TRUE(waitForFile(systemLog, marker + ", 0"));
        append(systemLog, "after 1\n");
    };
    toggle();
    EXPECT_FALSE(app.flags.debugMode);
    EXPECT_EQ(host.questions.size(), 1u) << "ending a period asks nothing";
    // Ending the period sends level 0 with the same marker.
    EXPECT_EQ(markerOfLevel(0), marker);
    ASSERT_TRUE(waitForBoxes(2));
    // What was captured and where, the path on a line of its own.
    EXPECT_EQ(log->boxes[1], (Box{"Debugging information can be found on this machine in\n" + capture +
                                      "\n\n4 lines of the system log: the USB messages the driver logged from the "
                                      "start of this debug period to its end.",
                                  2052}));
    const std::string driverLine = "kernel[0]: qvhcd: debug session " + marker;
    // Only the lines from the opening marker to the closing one, both included, are copied;
    // "before 1", the old lines and "after 1" are not.
    EXPECT_EQ(readFile(capture),
              driverLine + ", 1\nbetween 1\nanother 1700000000000000, 0\n" + driverLine + ", 0\n");
    struct stat st {};
    ASSERT_EQ(::stat(capture.c_str(), &st), 0);
    // The capture file is created readable and writable by the owner only.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(log->finished, 1);
}

TEST_F(DebugCaptureTest, ALinkPlantedAtTheCapturePathIsNotFollowed) {
    connectServers(1);
    const std::string target = dir.file("victim");
    testsupport::writeFile(target, "keep\n");
    // A symbolic link pointing at another file is put at the capture path before the period
    // starts.
    ASSERT_EQ(::symlink(target.c_str(), capture.c_str()), 0);
    toggle();
    ASSERT_FALSE(markerOfLevel(1).empty());
    toggle();
    ASSERT_TRUE(waitForBoxes(2));
    // The failure message names the capture path on its own line, followed by a parenthesised
    // reason.
    EXPECT_NE(log->boxes[1].text.find("could not be written to\n" + capture + "\n("), std::string::npos)
        << log->boxes[1];
    // The link's target keeps its content, and lstat, which does not follow links, shows the link
    // itself is still in place.
    EXPECT_EQ(readFile(target), "keep\n");
    struct stat st {};
    ASSERT_EQ(::lstat(capture.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// When nothing can be captured the message says why: the system log cannot be read, or it holds no line of
// the period (a driver that did not mark it).
TEST_F(DebugCaptureTest, WhenNothingIsCapturedTheMessageSaysWhy) {
    // Runs two periods: in the first the system log is deleted before capture, in the second it is
    // rewritten without any line of the period.
    connectServers(1);
    toggle();
    const std::string marker = markerOfLevel(1);
    ASSERT_FALSE(marker.empty());
    log->beforeCapture = [&] {  // the driver's last line is in; then the log goes
        ASSERT_TRUE(waitForFile(systemLog, marker + ", 0"));
        ASSERT_EQ(::unlink(systemLog.c_str()), 0);
    };
    toggle();
    ASSERT_TRUE(waitForBoxes(2));
    // The reason comes from the failed read, with the system log's path on its own line.
    EXPECT_EQ(log->boxes[1], (Box{"Debug mode has ended, but nothing was captured: the system log\n" + systemLog +
                                      "\ncannot be read (No such file or directory).",
                                  260}));

    toggle();
    // markerOfLevel would return the first period's record, so this waits for any opening line
    // instead.
    ASSERT_TRUE(waitForFile(systemLog, ", 1"));
    log->beforeCapture = [&] {
        ASSERT_TRUE(waitForFile(systemLog, ", 0"));
        // writeFile replaces the whole log, removing both of the period's marker lines before
        // capture.
        testsupport::writeFile(systemLog, "other lines\n");
    };
    toggle();
    ASSERT_TRUE(waitForBoxes(4));
    EXPECT_EQ(log->boxes[3], (Box{"Debug mode has ended, but nothing was captured: the system log\n" + systemLog +
                                      "\nholds no line of this debug period (the USB driver marks its start and its "
                                      "end there).",
                                  260}));
    // Neither failure writes anything into the capture file.
    EXPECT_EQ(readFile(capture), "");
}
