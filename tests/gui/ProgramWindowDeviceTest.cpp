// A device used from the desktop window as a user has it: a window manager on the display, the test USB
// server, the stand-in driver, and only the system's own tools on PATH (no kextstat, installer or open: the
// stand-in driver is the installed driver). The device is used and stopped from its menu and with Return,
// each reaching the driver as an attach or a detach; Alt+D switches USB debug mode at the driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "support/WindowProgram.h"

using namespace std::chrono_literals;
using testsupport::screenshotPath;

namespace {

constexpr uint32_t kStick = 9;
const char* const kSystemPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

std::set<std::string> lines(const std::string& text) {
    std::set<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) result.insert(line);
    return result;
}

class WindowDesktop {
public:
    WindowDesktop() : display_(testsupport::WindowManager::openbox) {}

    bool start() {
        if (display_.display().empty() || !sim_.ready()) return false;
        if (!server_.start({"--push-records", "--name", "Test Hub", "--device-ext",
                            "address=9,vid=1,pid=2,product=Stick"}))
            return false;
        program_ = std::make_unique<WindowProgram>(
            display_,
            "[General]\nAutoFind=0\n[Settings]\nManualHubs=127.0.0.1:" + std::to_string(server_.port()) + "\n", sim_,
            unusedTools_,
            std::map<std::string, std::string>{{"PATH", kSystemPath},
                                               {"QV_FAKE_TOOL_LOG", ""},
                                               {"QV_FAKE_STATE", ""},
                                               {"QV_SYSTEM_LOG", dir_.file("system.log")},
                                               {"QV_DRIVER_CAPTURE", dir_.file("capture.log")}});
        if (!program_->started()) return false;
        window_ = program_->waitWindow("^Quorvane Client$", 60s);
        return !window_.empty() && program_->waitUsed(kStick, false);
    }

    bool hasDisplay() const { return !display_.display().empty(); }
    bool started() const { return program_ != nullptr; }
    WindowProgram& program() { return *program_; }
    const SimProcess& sim() const { return sim_; }
    const testsupport::XvfbServer& display() const { return display_; }

    // Every window shown now (their ids).
    std::vector<std::string> shownWindows() { return display_.windows(""); }
    // Waits for a window titled like the main window (a message box or question) that is not in `before`
    // to show; its id, or "". (The window manager's frame around it is a new window too, of no title.)
    std::string waitNewProgramWindow(const std::vector<std::string>& before) {
        return display_.waitForNewWindow(before, "^Quorvane Client$");
    }
    // The main window active with the device's node selected (the last node).
    void focusDevice() {
        program_->xdotool({"windowactivate", "--sync", window_});
        program_->xdotool({"key", "End"});
    }
    // Opens the focused node's menu with Shift+F10 and picks its first item.
    bool pickFirstMenuItem() {
        if (!display_.openMenu(window_, {})) return false;
        program_->xdotool({"key", "Down", "Return"});
        return true;
    }
    // Windows titled like the main window: the main window and any message box or question.
    size_t programTitledWindows() {
        return lines(program_->xdotool({"search", "--onlyvisible", "--name", "^Quorvane Client$"})).size();
    }

private:
    testsupport::XvfbServer display_;
    TestServerProcess server_;
    SimProcess sim_;
    FakeTools unusedTools_;  // the program's PATH leaves them out
    testsupport::TempDir dir_;
    std::unique_ptr<WindowProgram> program_;
    std::string window_;
};

class ProgramWindowDevice : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop.hasDisplay()) GTEST_SKIP() << "Xvfb with openbox could not start";
        ASSERT_TRUE(desktop.start()) << (desktop.started() ? desktop.program().process().stderrText() : "");
    }
    WindowDesktop desktop;
};

}  // namespace

TEST_F(ProgramWindowDevice, MenuAndReturnUseAndStopTheDeviceAtTheDriver) {
    WindowProgram& program = desktop.program();
    const SimProcess& sim = desktop.sim();

    // "Use this device" from the device's menu.
    desktop.focusDevice();
    ASSERT_TRUE(desktop.pickFirstMenuItem());
    ASSERT_TRUE(sim.waitRecords("ATTACH local=", 1, 30s)) << program.process().stderrText();
    ASSERT_TRUE(program.waitUsed(kStick, true));
    EXPECT_EQ(desktop.programTitledWindows(), 1u) << "no message box";
    EXPECT_TRUE(desktop.display().screenshot(screenshotPath("window-device-used-from-menu")));

    // Return on the used device stops it; Return again uses it.
    desktop.focusDevice();
    program.xdotool({"key", "Return"});
    ASSERT_TRUE(sim.waitRecords("DETACH local=", 1, 30s));
    ASSERT_TRUE(program.waitUsed(kStick, false));
    desktop.focusDevice();
    program.xdotool({"key", "Return"});
    ASSERT_TRUE(sim.waitRecords("ATTACH local=", 2, 30s));
    ASSERT_TRUE(program.waitUsed(kStick, true));

    // "Stop using this device" from the menu.
    desktop.focusDevice();
    ASSERT_TRUE(desktop.pickFirstMenuItem());
    ASSERT_TRUE(sim.waitRecords("DETACH local=", 2, 30s));
    ASSERT_TRUE(program.waitUsed(kStick, false));
    EXPECT_EQ(desktop.programTitledWindows(), 1u) << "no message box";
}

TEST_F(ProgramWindowDevice, AltDSwitchesDebugModeAtTheDriver) {
    WindowProgram& program = desktop.program();
    const SimProcess& sim = desktop.sim();

    desktop.focusDevice();
    const std::vector<std::string> before = desktop.shownWindows();
    program.xdotool({"key", "alt+d"});
    const std::string question = desktop.waitNewProgramWindow(before);  // "Would you like to use Debug Mode?"
    ASSERT_FALSE(question.empty());
    EXPECT_TRUE(desktop.display().screenshot(screenshotPath("window-debug-question")));
    const std::vector<std::string> withQuestion = desktop.shownWindows();
    program.xdotool({"windowactivate", "--sync", question});
    program.xdotool({"key", "Return"});  // Yes, the default answer
    ASSERT_TRUE(sim.waitRecords("DEBUG level=1", 1, 30s)) << program.process().stderrText();
    // The program says that debug mode is on; OK closes the message.
    const std::string told = desktop.waitNewProgramWindow(withQuestion);
    ASSERT_FALSE(told.empty());
    program.xdotool({"windowactivate", "--sync", told});
    program.xdotool({"key", "Return"});
    desktop.focusDevice();
    program.xdotool({"key", "alt+d"});  // on: ends without a question
    ASSERT_TRUE(sim.waitRecords("DEBUG level=0", 1, 30s)) << program.process().stderrText();
}
