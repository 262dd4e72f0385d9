// The device password prompt as a user meets it under a window manager (openbox), against the test server
// with a password on its device: the prompt (under its own title) names the device and its server; a wrong
// password, which the server refuses, brings the prompt back saying so; the right one uses the device.
// Screenshots: <build>/screenshots/password-prompt-*.png show the first prompt and the one after the
// wrong password.
#include <gtest/gtest.h>

#include "support/WindowProgram.h"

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
