// The desktop program under a private Xvfb display against the test server's administration channel,
// driven by keyboard with xdotool: Configure in the server's properties asks for the document, it arrives,
// the password is typed, the server's dialog shows, its buttons send remote commands whose answers appear in
// the dialog, a password change keys the next command, and an endless callback ends in one error record
// while the dialog and the program stay responsive. Screenshots are saved under <build>/screenshots/ to be looked at.
#include <gtest/gtest.h>

#include "AdminDialogRig.h"
#include "AdminProgram.h"
#include "support/ChildProcess.h"
#include "support/TestServerProcess.h"
#include "support/XvfbServer.h"

using namespace std::chrono_literals;
using admintest::AdminProgram;
using testsupport::screenshotPath;

namespace {

const char kScript[] = R"(
def buttonClicked(name) {
  if (name == "status") { RemoteExec("status", "showStatus", "first"); }
  if (name == "rekey") { SetAdminPassword("n3w-pass"); RemoteExec("after-rekey", "showStatus", "second"); }
  if (name == "spin") { while (true) {} }
}
def showStatus(result, data) {
  TextCtrl("answer").SetValue(wxString(result));
  Log("admin answer ${data}: ${result}");
}
)";

}  // namespace

TEST(ProgramAdminDialog, KeyboardRunThroughTheServersDialog) {
    testsupport::XvfbServer display;
    if (display.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    testsupport::TempDir dir;
    const std::string documentPath = dir.file("admin.xrc");
    testsupport::writeFile(documentPath,
                           admintest::document(admintest::item("wxButton", "status", "<label>Status</label>") +
                                                   admintest::item("wxButton", "rekey", "<label>New password</label>") +
                                                   admintest::item("wxButton", "spin", "<label>Spin</label>") +
                                                   admintest::item("wxTextCtrl", "answer", "<size>260,-1</size>"),
                                               kScript));
    TestServerProcess server;
    ASSERT_TRUE(server.start({"--name", "Lab", "--admin-document", documentPath, "--admin-password", "pw",
                              "--admin-answer", "status=all devices ready", "--admin-answer", "after-rekey=rekeyed"}));
    AdminProgram program(display);
    ASSERT_TRUE(program.start(server.port()));
    ASSERT_TRUE(server.waitForLine("LOGIN", 90s)) << program.process().stderrText();
    const std::string mainWindow = program.waitWindow("^Quorvane Client$");
    ASSERT_FALSE(mainWindow.empty());

    // Configure in the server's properties: the server hands over its document; the password is typed into
    // the prompt.
    ASSERT_TRUE(program.askForAdmin(server, mainWindow)) << program.logText();
    const std::string prompt = program.waitWindow("^Enter Password$");
    ASSERT_FALSE(prompt.empty()) << program.logText();
    display.settle();
    program.xdotool({"windowactivate", "--sync", prompt});
    program.xdotool({"type", "--delay", "50", "pw"});
    program.xdotool({"key", "Return"});
    const std::string dialog = program.waitWindow("^Skyrill Configuration for ");
    ASSERT_FALSE(dialog.empty()) << program.logText();
    EXPECT_NE(program.xdotool({"getwindowname", dialog}).find("Skyrill Configuration for Lab"), std::string::npos);
    display.settle();
    EXPECT_TRUE(display.screenshot(screenshotPath("admin-dialog-open")));

    // Status (the first control has the focus): the command reaches the server, the answer the dialog.
    // Tab there and back first, so that the focus ring already shows before the picture without the answer.
    program.xdotool({"windowactivate", "--sync", dialog});
    program.xdotool({"key", "--delay", "100", "Tab", "shift+Tab"});
    display.settle();
    const std::string unanswered = display.capture();
    program.xdotool({"key", "space"});
    EXPECT_TRUE(server.waitForLine("REMOTE_EXEC command=status callback=showStatus data=first", 20s));
    EXPECT_TRUE(testsupport::waitFor([&] { return program.logCount("admin answer first: all devices ready") == 1; }, 20s))
        << program.logText();
    // The answer is drawn in its field: once the button has sprung back the dialog still differs.
    display.settle();
    EXPECT_TRUE(display.waitForChange(unanswered));
    EXPECT_TRUE(display.screenshot(screenshotPath("admin-dialog-answer")));

    // A new password: the change goes out under the old one, the next command under the new one.
    program.xdotool({"key", "Tab"});
    program.xdotool({"key", "space"});
    EXPECT_TRUE(server.waitForLine("ADMIN_PASSWORD changed length=8", 20s));
    EXPECT_TRUE(server.waitForLine("REMOTE_EXEC command=after-rekey callback=showStatus data=second", 20s));
    EXPECT_TRUE(testsupport::waitFor([&] { return program.logCount("admin answer second: rekeyed") == 1; }, 20s));

    // An endless callback ends at the time limit: one error record, the dialog stays, the program answers.
    program.xdotool({"key", "Tab"});
    program.xdotool({"key", "space"});
    EXPECT_TRUE(testsupport::waitFor([&] { return program.logCount("buttonClicked (spin) script failed") >= 1; }, 60s));
    // The program's answer comes after whatever the click still had to log: then the record is the only one.
    EXPECT_NE(program.send("VERSION").find("5.4.7"), std::string::npos);
    EXPECT_EQ(program.logCount("buttonClicked (spin) script failed"), 1u);
    EXPECT_NE(program.logText().find("time limit of 100 ms reached"), std::string::npos);
    EXPECT_FALSE(program.waitWindow("^Skyrill Configuration for ").empty());
    EXPECT_TRUE(display.screenshot(screenshotPath("admin-dialog-after-spin")));
    EXPECT_EQ(server.indexOf("REMOTE_EXEC_BAD"), -1);
}

// A server that offers remote administration but has no document answers the request with an empty one:
// the user is told there is nothing to configure, and no password is asked for first.
TEST(ProgramAdminDialog, ConfigureOnAServerWithoutADocumentSaysSoWithoutAPrompt) {
    testsupport::XvfbServer display;
    if (display.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    TestServerProcess server;
    ASSERT_TRUE(server.start({"--name", "Lab"}));
    AdminProgram program(display);
    ASSERT_TRUE(program.start(server.port()));
    ASSERT_TRUE(server.waitForLine("LOGIN", 90s)) << program.process().stderrText();
    const std::string mainWindow = program.waitWindow("^Quorvane Client$");
    ASSERT_FALSE(mainWindow.empty());

    const std::vector<std::string> before = display.windows("");
    ASSERT_TRUE(program.askForAdmin(server, mainWindow)) << program.logText();
    const std::string box = display.waitForNewWindow(before, "^Quorvane Client$", 30s);
    ASSERT_FALSE(box.empty()) << program.logText();
    // The box comes at the flow's end: a prompt would have come (and waited) before it.
    EXPECT_TRUE(display.windows("^Enter Password$").empty());
    EXPECT_EQ(program.logCount("There is nothing to configure on \"Lab\": the server has no administration dialog."), 1u)
        << program.logText();
    EXPECT_EQ(program.logCount("That password is not correct"), 0u);
    display.settle();
    EXPECT_TRUE(display.screenshot(screenshotPath("admin-nothing-to-configure")));
    display.giveKeyboard(box);
    program.xdotool({"key", "Return"});
    EXPECT_TRUE(testsupport::waitFor([&] { return display.windows("^Quorvane Client$").size() == 1; }, 20s));
}
