// The server's administration dialog in the desktop program under a private Xvfb display with a window
// manager (openbox): the password prompt names the server; a small document's dialog opens centred on the
// main window wide enough for its title ("Skyrill Configuration for " and the server's name), whole, and
// Escape closes a dialog without a Cancel button; in one with a Cancel button Escape does what that button
// does (the script's callback, which here asks the server first and closes the dialog on its answer).
// Screenshots under <build>/screenshots/admin-window-*.png.
#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>

#include "AdminDialogRig.h"
#include "support/AccessibilityBus.h"
#include "support/AccessibleWindows.h"
#include "support/ManagedRun.h"

using namespace std::chrono_literals;
using namespace testsupport;

namespace {
// The width of `text` in the toolkit's own font on this machine (the font the program lays out with).
int textWidth(const wxString& text) {
    if (!admintest::ensureDisplay()) return 0;
    wxBitmap bitmap(1, 1);
    wxMemoryDC dc(bitmap);
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    return dc.GetTextExtent(text).x;
}
}  // namespace

TEST(ProgramAdminWindow, TheDialogShowsItsTitleWholeAndEscapeClosesIt) {
    const std::string title = "Skyrill Configuration for Test Hub";
    const int titleWidth = textWidth(title);
    TempDir dir;
    const std::string documentPath = dir.file("admin.xrc");
    writeFile(documentPath,
              admintest::document(admintest::item("wxButton", "status", "<label>Status</label>"),
                                  "def buttonClicked(name) { }\n"));
    ManagedRun run({"--push-records", "--name", "Test Hub", "--device-ext", "address=9,vid=1,pid=2,product=Stick",
                    "--admin-document", documentPath, "--admin-password", "pw"});
    if (run.display.display().empty()) GTEST_SKIP() << "Xvfb or openbox could not start";
    AccessibilityBus bus;
    if (!bus.start(run.display.display())) GTEST_SKIP() << "no accessibility bus (at-spi2-core)";
    ASSERT_TRUE(run.serverStarted);
    ASSERT_GT(titleWidth, 0);
    ASSERT_TRUE(run.startProgram("", "", "", bus.environment())) << run.program->process().stderrText();
    AccessibleWindows reader(bus.address());
    WindowProgram& program = *run.program;

    // Configure in the server's properties: the server hands over its document; the password is typed into
    // the prompt.
    ASSERT_TRUE(run.askForAdmin());
    const std::string prompt = program.waitWindow("^Enter Password$", 20s);
    ASSERT_FALSE(prompt.empty());
    // The prompt says which server asks.
    EXPECT_FALSE(reader.waitWindowWith("Enter Password", "label", "Please enter the administrator password of Test Hub",
                                       20s)
                     .empty());
    program.xdotool({"windowactivate", "--sync", prompt});
    program.xdotool({"type", "--delay", "50", "pw"});
    program.xdotool({"key", "Return"});
    const std::optional<Placement> placed = shoot(run, "^" + title + "$", "admin-window-title", *run.main);
    ASSERT_TRUE(placed);
    // The title beside the window manager's icon and its three buttons (about 90 pixels), in a bold face (a
    // tenth wider).
    EXPECT_GE(placed->width, titleWidth * 11 / 10 + 90) << *placed << "; the title is " << titleWidth << " wide";
    const std::vector<AccessibleNode> nodes = reader.waitWindowWith(title, "push button", "Status", 20s);
    EXPECT_EQ(AccessibleWindows::cutControls(nodes), "");

    pressEscapeIn(program, "^" + title + "$");
    EXPECT_TRUE(gone(program, "^" + title + "$"));
    // The program goes on: no second dialog, and it answers.
    EXPECT_NE(program.send("VERSION").find("5."), std::string::npos);
}

TEST(ProgramAdminWindow, EscapeDoesWhatTheDialogsCancelButtonDoes) {
    const std::string title = "Skyrill Configuration for Test Hub";
    TempDir dir;
    const std::string documentPath = dir.file("admin.xrc");
    writeFile(documentPath,
              admintest::document(admintest::item("wxButton", "status", "<label>Status</label>") +
                                      admintest::item("wxButton", "wxID_CANCEL", "<label>Cancel</label>"),
                                  "def buttonClicked(name) { if (name == \"wxID_CANCEL\") { RemoteExec(\"leaving\", "
                                  "\"closeNow\"); } }\n"
                                  "def closeNow(result) { Close(GetControl(\"mainDialog\"), false); }\n"));
    ManagedRun run({"--push-records", "--name", "Test Hub", "--device-ext", "address=9,vid=1,pid=2,product=Stick",
                    "--admin-document", documentPath, "--admin-password", "pw"});
    if (run.display.display().empty()) GTEST_SKIP() << "Xvfb or openbox could not start";
    ASSERT_TRUE(run.serverStarted);
    ASSERT_TRUE(run.startProgram("")) << run.program->process().stderrText();
    WindowProgram& program = *run.program;
    ASSERT_TRUE(run.askForAdmin());
    const std::string prompt = program.waitWindow("^Enter Password$", 20s);
    ASSERT_FALSE(prompt.empty());
    program.xdotool({"windowactivate", "--sync", prompt});
    program.xdotool({"type", "--delay", "50", "pw"});
    program.xdotool({"key", "Return"});
    ASSERT_TRUE(shoot(run, "^" + title + "$", "admin-window-cancel", *run.main));

    // Escape: the Cancel button's callback runs (the server hears of it), and the script closes the dialog.
    pressEscapeIn(program, "^" + title + "$");
    EXPECT_TRUE(run.server.waitForLine("REMOTE_EXEC command=leaving callback=closeNow", 20s));
    EXPECT_TRUE(gone(program, "^" + title + "$"));
    EXPECT_NE(program.send("VERSION").find("5."), std::string::npos);
}
