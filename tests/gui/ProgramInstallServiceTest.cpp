// "Install Client as a Service" from the root menu of the desktop window (openbox on the display, no
// device in use) where the installation does not happen: the client ends, the installation is tried with
// administrator rights, and its failure is told in a message box (and on standard error) with the text the
// installation gave, under a headline (a box of the program's own, with the error icon); once the box is
// closed the client starts again, so the user keeps a client. Cases:
// no administrator prompt can be started; the prompt ran the installation, which failed with its own
// text (this program lies in no "Quorvane.app"); the prompt ended without running it (the user cancelled).
// Screenshots: <build>/screenshots/install-service-<case>.png show each message box.
#include <gtest/gtest.h>

#include "support/WindowProgram.h"

using namespace std::chrono_literals;
using testsupport::screenshotPath;

namespace {

enum class Prompt { missing, runsTheInstallation, cancelled };

struct InstallCase {
    const char* name;
    Prompt prompt;
    const char* told;  // the start of what the user is told
};
void PrintTo(const InstallCase& c, std::ostream* out) { *out << c.name; }

// The administrator prompt that grants the rights: runs the program and its arguments, which follow the
// script's three "-e" options.
const char* const kGrantingPrompt = "#!/bin/sh\nshift 6\nexec \"$@\"\n";

class ProgramInstallService : public ::testing::TestWithParam<InstallCase> {};

// Sends EXIT to whatever client answers on the program's command paths and waits until none answers.
void endAnyClient(WindowProgram& program) {
    program.send("EXIT");
    testsupport::waitFor([&] { return program.send("VERSION").find("5.4.7") == std::string::npos; }, 30s);
}

}  // namespace

TEST_P(ProgramInstallService, FailureIsToldAndTheClientStartsAgain) {
    const InstallCase& c = GetParam();
    WindowRun run{{"--push-records", "--name", "Test Hub", "--device-ext", "address=9,vid=1,pid=2,product=Stick"},
                  9, "", testsupport::WindowManager::openbox};
    if (run.display.display().empty()) GTEST_SKIP() << "Xvfb or openbox could not start";
    ASSERT_TRUE(run.ready) << (run.program ? run.program->process().stderrText() : "");
    WindowProgram& program = *run.program;
    switch (c.prompt) {
        case Prompt::missing: run.tools.remove("osascript"); break;
        case Prompt::runsTheInstallation: run.tools.replace("osascript", kGrantingPrompt); break;
        case Prompt::cancelled: run.tools.replace("osascript", "#!/bin/sh\nexit 1\n"); break;
    }

    // Root menu, its third item.
    ASSERT_TRUE(program.openMenu(run.window, {"Home"}));
    const std::vector<std::string> before = run.display.windows("");
    program.xdotool({"key", "--delay", "300", "Down", "Down", "Down", "Return"});
    const std::string box = run.display.waitForNewWindow(before, "^Quorvane Client$", 60s);
    ASSERT_FALSE(box.empty()) << "no message box; standard error: " << program.process().stderrText();
    run.display.settle();
    EXPECT_TRUE(run.display.screenshot(screenshotPath(std::string("install-service-") + c.name)));
    EXPECT_TRUE(run.display.windows("^Quorvane Client$").size() == 1) << "the main window is still there";
    EXPECT_NE(program.process().stderrText().find(c.told), std::string::npos) << program.process().stderrText();
    // Under a headline that says nothing was installed (the box shows it in bold beside the error icon).
    EXPECT_NE(program.process().stderrText().find("The Quorvane Client USB Sharing service was not installed.\n\n"),
              std::string::npos)
        << program.process().stderrText();
    // A reply the installation did not write is no error of its own: no line names its file.
    EXPECT_EQ(program.process().stderrText().find("reply.txt"), std::string::npos) << program.process().stderrText();

    // Closing the box ends this client, and another starts on the same configuration.
    program.xdotool({"windowactivate", "--sync", box});
    program.xdotool({"key", "Return"});
    EXPECT_EQ(program.process().wait(30s), 0);
    const std::string again = run.display.waitWindow("^Quorvane Client$", 60s);
    EXPECT_FALSE(again.empty()) << "the client did not start again";
    EXPECT_TRUE(testsupport::waitFor([&] { return program.send("VERSION").find("5.4.7") != std::string::npos; }, 30s));
    EXPECT_TRUE(program.waitUsed(9, false)) << "the client that started again does not show the server";
    endAnyClient(program);
}

const InstallCase kInstallCases[] = {
    {"NoAdministratorPrompt", Prompt::missing, "Failed to execute osascript, error 2 (No such file or directory)"},
    {"InstallationFailed", Prompt::runsTheInstallation, "Error determining console path from"},
    {"PromptCancelled", Prompt::cancelled, "The Quorvane Client USB Sharing service was not installed"},
};

INSTANTIATE_TEST_SUITE_P(Installs, ProgramInstallService, ::testing::ValuesIn(kInstallCases),
                         [](const ::testing::TestParamInfo<InstallCase>& info) { return info.param.name; });
