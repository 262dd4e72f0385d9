// The device password prompt as a user meets it under a window manager (openbox), against the test server
// with a password on its device: the prompt (under its own title) names the device and its server; a wrong
// password, which the server refuses, brings the prompt back saying so; the right one uses the device.
// Screenshots: <build>/screenshots/password-prompt-*.png show the first prompt and the one after the
// wrong password.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/ManagedRun.h"

using namespace std::chrono_literals;
using testsupport::screenshotPath;

namespace {
const char* const kPromptTitle = "^Please enter the password to use this device$";
// The digest of "pw".
const std::vector<std::string> kServer = {"--push-records", "--name",   "Test Hub", "--device-ext",
                                          "address=9,vid=1,pid=2,product=Stick",    "--password",
                                          "9:8fe4c11451281c094a6578e6ddbf5eed"};
}  // namespace

TEST(ProgramPasswordPrompt, WrongPasswordBringsThePromptBackAndTheRightOneUsesTheDevice) {
    WindowRun run{kServer, 9, "", testsupport::WindowManager::openbox};
    if (run.display.display().empty()) GTEST_SKIP() << "Xvfb or openbox could not start";
    ASSERT_TRUE(run.ready) << (run.program ? run.program->process().stderrText() : "");
    WindowProgram& program = *run.program;

    // Return on the device (the last node) uses it: the server asks for its password.
    program.xdotool({"windowactivate", "--sync", run.window});
    std::vector<std::string> before = run.display.windows("");
    program.xdotool({"key", "--delay", "200", "End", "Return"});
    const std::string first = run.display.waitForNewWindow(before, kPromptTitle);
    ASSERT_FALSE(first.empty()) << "no password prompt";
    run.display.settle();
    EXPECT_TRUE(run.display.screenshot(screenshotPath("password-prompt-first")));

    // A wrong password: the server refuses it and the prompt comes back, saying so.
    program.xdotool({"windowactivate", "--sync", first});
    before = run.display.windows("");
    program.xdotool({"type", "--delay", "50", "wrong"});
    program.xdotool({"key", "Return"});
    ASSERT_TRUE(run.server.waitForLine("PASSWORD address=9 ok=0", 20s));
    const std::string again = run.display.waitForNewWindow(before, kPromptTitle);
    ASSERT_FALSE(again.empty()) << "the prompt did not come back after the wrong password";
    run.display.settle();
    EXPECT_TRUE(run.display.screenshot(screenshotPath("password-prompt-wrong")));
    EXPECT_TRUE(program.waitUsed(9, false));

    // The right one: the device is used and reaches the driver.
    program.xdotool({"windowactivate", "--sync", again});
    program.xdotool({"type", "--delay", "50", "pw"});
    program.xdotool({"key", "Return"});
    ASSERT_TRUE(run.server.waitForLine("PASSWORD address=9 ok=1", 20s));
    EXPECT_TRUE(run.sim.waitRecords("ATTACH local=", 1, 30s)) << program.process().stderrText();
    EXPECT_TRUE(program.waitUsed(9, true));
    EXPECT_TRUE(testsupport::waitFor([&] { return program.findWindow(kPromptTitle).empty(); }, 20s));
}

// Auto-Use All over three devices that each ask for a password: one prompt at a time, the next once the one
// before was answered (Escape here), and a notice says that the rule went off (once: the rule is off for the
// devices after the first).
TEST(ProgramPasswordPrompt, AutoUseAllAsksOnePasswordAtATimeAndTellsThatTheRuleWentOff) {
    const char* const digest = "8fe4c11451281c094a6578e6ddbf5eed";  // of "pw"
    testsupport::ManagedRun run({"--push-records", "--name", "Test Hub", "--device-ext",
                                 "address=9,vid=1,pid=2,product=Stick", "--device-ext",
                                 "address=10,vid=1,pid=3,product=Camera", "--device-ext",
                                 "address=11,vid=1,pid=4,product=Printer", "--password",
                                 std::string("9:") + digest, "--password", std::string("10:") + digest,
                                 "--password", std::string("11:") + digest});
    if (run.display.display().empty()) GTEST_SKIP() << "Xvfb or openbox could not start";
    ASSERT_TRUE(run.serverStarted);
    testsupport::TempDir dir;
    const std::string log = dir.file("client.log");
    run.programArgs = {"-l", log};
    ASSERT_TRUE(run.startProgram("")) << run.program->process().stderrText();
    WindowProgram& program = *run.program;

    EXPECT_EQ(program.send("AUTO USE ALL"), "OK\n");
    std::vector<std::string> shown;
    for (int prompt = 1; prompt <= 3; ++prompt) {
        SCOPED_TRACE(prompt);
        std::string window;
        ASSERT_TRUE(testsupport::waitFor([&] { return !(window = program.findWindow(kPromptTitle)).empty(); }, 30s));
        EXPECT_EQ(std::find(shown.begin(), shown.end(), window), shown.end()) << "the same prompt again";
        shown.push_back(window);
        // Every request has reached the program by now (one password answer a device); one prompt shows.
        ASSERT_TRUE(testsupport::waitFor([&] { return run.server.countLines("RX type=25") >= 3; }, 30s));
        EXPECT_EQ(run.display.windows(kPromptTitle).size(), 1u);
        if (prompt == 1) {
            run.display.settle();
            EXPECT_TRUE(run.display.screenshot(screenshotPath("password-prompt-auto-use-one-at-a-time")));
        }
        program.xdotool({"windowactivate", "--sync", window});
        program.xdotool({"key", "Escape"});
        ASSERT_TRUE(testsupport::waitFor([&] { return program.findWindow(kPromptTitle) != window; }, 30s));
    }
    EXPECT_TRUE(testsupport::waitFor([&] { return program.findWindow(kPromptTitle).empty(); }, 20s));
    EXPECT_NE(program.configText().find("All=0"), std::string::npos) << program.configText();
    const std::string notice = "\"Auto-Use All Devices\" was switched off: ";
    EXPECT_TRUE(testsupport::waitFor([&] { return testsupport::readFile(log).find(notice) != std::string::npos; }, 20s))
        << testsupport::readFile(log);
    const std::string text = testsupport::readFile(log);
    EXPECT_EQ(text.find(notice), text.rfind(notice)) << "told more than once:\n" << text;
    run.display.settle();
    EXPECT_TRUE(run.display.screenshot(screenshotPath("password-prompt-auto-use-notice")));
}
