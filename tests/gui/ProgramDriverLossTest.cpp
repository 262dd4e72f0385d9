// The stand-in driver goes away under the desktop program, after a device was used and stopped, as a user
// meets it: a window manager on the display, the log in the program's own System Messages window (which
// the driver's loss, an error, brings up). The program sets the driver bridge aside and raises no toolkit
// assertion on the way: an assertion would open a dialog for the user, and the program writes each one to
// its log as "assert:". The log is read back as assistive technology reads it (a private accessibility
// bus); a command sent after the loss, whose line reaches the log after everything the loss queued, is
// the sequencing mark.
#include <gtest/gtest.h>

#include "support/AccessibilityBus.h"
#include "support/AccessibleWindows.h"
#include "support/ManagedRun.h"

using namespace std::chrono_literals;
using namespace testsupport;

namespace {
constexpr uint32_t kStick = 9;
const char* const kLogTitle = "System Messages";

// The log window's text once it holds `expected`; empty when it did not show it.
std::string logTextWith(const AccessibleWindows& reader, const std::string& expected) {
    const std::vector<AccessibleNode> nodes = reader.waitWindowWith(kLogTitle, "text", expected, 30s);
    for (const AccessibleNode& node : nodes)
        if (node.text.find(expected) != std::string::npos) return node.text;
    return "";
}
}  // namespace

TEST(ProgramDriverLoss, ADriverThatGoesAwayAfterAUseRaisesNoToolkitAssertion) {
    ManagedRun run({"--push-records", "--name", "Test Hub", "--device-ext", "address=9,vid=1,pid=2,product=Stick"});
    if (run.display.display().empty()) GTEST_SKIP() << "Xvfb or openbox could not start";
    AccessibilityBus bus;
    if (!bus.start(run.display.display())) GTEST_SKIP() << "no accessibility bus (at-spi2-core)";
    ASSERT_TRUE(run.serverStarted);
    ASSERT_TRUE(run.startProgram("", "", "", bus.environment())) << run.program->process().stderrText();
    AccessibleWindows reader(bus.address());
    WindowProgram& program = *run.program;

    EXPECT_NE(program.send("USE,testhub.local.9").find("OK"), std::string::npos);
    ASSERT_TRUE(run.sim.waitRecords("ATTACH local=", 1, 30s));
    ASSERT_TRUE(program.waitUsed(kStick, true));
    program.send("STOP USING,testhub.local.9");
    ASSERT_TRUE(run.sim.waitRecords("DETACH local=", 1, 30s));
    ASSERT_TRUE(program.waitUsed(kStick, false));

    run.sim.kill();
    ASSERT_FALSE(logTextWith(reader, "OSXClientDriver shutting down...").empty()) << "the loss never reached the log";
    program.send("HELP");
    const std::string log = logTextWith(reader, "IPC request: HELP");
    ASSERT_FALSE(log.empty()) << "the mark never reached the log";
    EXPECT_EQ(log.find("assert:"), std::string::npos) << log;
    EXPECT_TRUE(program.waitUsed(kStick, false));
    EXPECT_TRUE(program.process().running());
}
