// The desktop program under a private Xvfb display (with a window manager) against a hostile server: asked
// with Configure in the server's properties, the test server sends one administration document that
// qv-admin-doc built to be hostile. Each ends in one log record naming what happened, the user sees a message
// or the dialog, memory stays bounded, and the program still answers its command interface. A large document
// the server sends unasked is left unread, and the link stays up: the document asked for after it opens.
// Screenshots are saved under <build>/screenshots/ to be looked at.
#include <csignal>

#include <gtest/gtest.h>

#include "AdminProgram.h"
#include "support/ChildProcess.h"
#include "support/TestServerProcess.h"
#include "support/XvfbServer.h"

using namespace std::chrono_literals;
using admintest::AdminProgram;

namespace {

enum class Ending {
    refusedBeforeThePrompt,  // a message box, no password asked
    refused,                 // a message box after the password
    scriptEnds,              // the set-up's script ends with an error record, no dialog
    dialogOpens              // the dialog shows and closes with Escape
};

struct HostileCase {
    const char* name;
    std::vector<std::string> build;  // qv-admin-doc options
    std::string script;              // appended to the document's script ("" for none)
    Ending ending;
    const char* record;              // the one log record expected (a part of it)
};
void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

// A 32 MiB string `s`, made by doubling.
const std::string kLargeString = "var s = \"x\"; var i = 0; while (i < 25) { s = s + s; i = i + 1; }\n";

std::vector<HostileCase> hostileCases() {
    return {
        {"HundredThousandNestedObjects", {"--nest-objects", "100000"}, "", Ending::refusedBeforeThePrompt,
         "was refused: it is 4"},
        {"FiftyMegabytes", {"--comment", "50000000"}, "", Ending::refusedBeforeThePrompt, "was refused: it is 500"},
        {"ThousandNestedObjects", {"--nest-objects", "1000"}, "", Ending::refused,
         "was refused: its elements nest deeper than 48 levels"},
        {"FiveThousandNestedPanels", {"--nest-panels", "5000"}, "", Ending::refused,
         "was refused: its elements nest deeper than 48 levels"},
        {"FiveThousandButtons", {"--many-buttons", "5000"}, "", Ending::refused, "was refused: it has more than 700 objects"},
        {"MegabyteLabel", {"--long-label", "1000000"}, "", Ending::refused,
         "was refused: a text of its layout is longer than 16384 bytes"},
        {"MegabyteCommentIsLeftOut", {"--comment", "1500000", "--button", "ok:OK"}, "Log(\"admin ready\");\n",
         Ending::dialogOpens, "admin ready"},
        {"TenNotebookPagesOfThirtyControlsOpen", {"--notebook", "10:30", "--button", "ok:OK"}, "Log(\"admin ready\");\n",
         Ending::dialogOpens, "admin ready"},
        {"HalfMegabyteScriptOfShortLines", {"--script-lines", "500000", "--button", "ok:OK"}, "", Ending::refused,
         "was refused: its script is longer than 262144 bytes"},
        // Scripts that run into the budget while the dialog is set up.
        {"PrintOfALargeStringForever", {"--button", "ok:OK"},
         kLargeString + "while (true) { print(s); }\n", Ending::scriptEnds, "scriptDialogSetup caught script exception"},
        {"LogOfALargeStringForever", {"--button", "ok:OK"},
         kLargeString + "while (true) { Log(s); }\n", Ending::scriptEnds, "scriptDialogSetup caught script exception"},
        {"ThrowAndCatchForever", {"--button", "ok:OK"}, "while (true) { try { throw(1); } catch (e) { } }\n",
         Ending::scriptEnds, "scriptDialogSetup caught script exception"},
        {"ThrowFromDeepFrames", {"--button", "ok:OK"},
         "def deep(n) { if (n == 0) { throw(1); } deep(n - 1); }\nwhile (true) { try { deep(190); } catch (e) { } }\n",
         Ending::scriptEnds, "scriptDialogSetup caught script exception"},
        {"FramesEachHoldingALargeString", {"--button", "ok:OK"},
         kLargeString + "def hold(n, s) { var t = s + \"\"; if (n > 0) { hold(n - 1, t); } }\nhold(40, s);\n",
         Ending::scriptEnds, "scriptDialogSetup caught script exception"},
    };
}

// One run against a server holding one document under the password "pw": the display with its window
// manager, the document that `options` (qv-admin-doc options) describe with `script` appended to its script
// (when not empty), the server, and the program logged in to it with its main window shown.
struct DocumentRun {
    ::testing::AssertionResult start(const std::vector<std::string>& options, const std::string& script) {
        const std::string documentPath = dir.file("admin.xrc");
        std::vector<std::string> build{"--out", documentPath};
        build.insert(build.end(), options.begin(), options.end());
        if (!script.empty()) {
            testsupport::writeFile(dir.file("script.chai"), script);
            build.insert(build.end(), {"--script", dir.file("script.chai")});
        }
        testsupport::ChildProcess builder;
        if (builder.run(testsupport::programPath("tools/qv-admin-doc"), build, {}, 60s) != 0)
            return ::testing::AssertionFailure() << builder.stderrText();
        if (!server.start({"--name", "Lab", "--admin-document", documentPath, "--admin-password", "pw"}))
            return ::testing::AssertionFailure() << "the server did not start";
        if (!program.start(server.port()) || !server.waitForLine("LOGIN", 90s))
            return ::testing::AssertionFailure() << program.process().stderrText();
        mainWindow = program.waitWindow("^Quorvane Client$");
        if (mainWindow.empty()) return ::testing::AssertionFailure() << "no main window";
        return ::testing::AssertionSuccess();
    }

    // A window manager runs: focus and activation as on a desktop.
    testsupport::XvfbServer display{testsupport::WindowManager::openbox};
    testsupport::TempDir dir;
    TestServerProcess server;
    AdminProgram program{display};
    std::string mainWindow;
};

class ProgramHostileDocument : public ::testing::TestWithParam<HostileCase> {};

TEST_P(ProgramHostileDocument, EndsWithOneRecordAndTheProgramStaysResponsive) {
    const HostileCase& c = GetParam();
    DocumentRun run;
    if (run.display.display().empty()) GTEST_SKIP() << "Xvfb or openbox could not start";
    ASSERT_TRUE(run.start(c.build, c.script));
    AdminProgram& program = run.program;
    testsupport::XvfbServer& display = run.display;
    TestServerProcess& server = run.server;
    const std::string& mainWindow = run.mainWindow;
    const long peakBefore = program.peakKiB();

    ASSERT_TRUE(program.askForAdmin(server, mainWindow)) << program.logText();
    if (c.ending != Ending::refusedBeforeThePrompt) {
        const std::string prompt = program.waitWindow("^Enter Password$");
        ASSERT_FALSE(prompt.empty()) << program.logText();
        program.xdotool({"windowactivate", "--sync", prompt});
        program.xdotool({"type", "--delay", "50", "pw"});
        program.xdotool({"key", "Return"});
    }
    ASSERT_TRUE(testsupport::waitFor([&] { return program.logCount(c.record) >= 1; }, 60s)) << program.logText();

    const std::string shot = testsupport::screenshotPath(std::string("hostile-") + c.name);
    if (c.ending == Ending::dialogOpens) {
        const std::string dialog = program.waitWindow("^Skyrill Configuration for Lab$");
        ASSERT_FALSE(dialog.empty()) << program.logText();
        EXPECT_TRUE(display.screenshot(shot));
        program.xdotool({"windowactivate", "--sync", dialog});
        program.xdotool({"key", "alt+F4"});
        EXPECT_TRUE(testsupport::waitFor([&] { return program.windows("^Skyrill Configuration for ").empty(); }, 30s));
    } else if (c.ending != Ending::scriptEnds) {
        // The message box: a second window of the program's caption beside the main window.
        std::string box;
        ASSERT_TRUE(testsupport::waitFor([&] {
            for (const std::string& window : program.windows("^Quorvane Client$")) {
                if (window != mainWindow) box = window;
            }
            return !box.empty();
        }, 30s)) << program.logText();
        EXPECT_TRUE(display.screenshot(shot));
        program.xdotool({"windowactivate", "--sync", box});
        program.xdotool({"key", "Return"});
        EXPECT_TRUE(testsupport::waitFor([&] { return program.windows("^Quorvane Client$").size() == 1; }, 30s));
    }

    // The command interface answers; what was logged before its answer is the whole story of the document.
    EXPECT_NE(program.send("VERSION").find("5.4.7"), std::string::npos);
    EXPECT_EQ(program.logCount(c.record), 1u) << program.logText();
    EXPECT_EQ(program.logCount("scriptDialogSetup caught"), c.ending == Ending::scriptEnds ? 1u : 0u);
    if (c.ending == Ending::scriptEnds) {
        EXPECT_EQ(program.logCount(" limit of "), 1u) << program.logText();
    }
    EXPECT_TRUE(program.process().running());
    const long growthMiB = (program.peakKiB() - peakBefore) / 1024;
    EXPECT_LT(growthMiB, 400) << "peak memory grew by " << growthMiB << " MiB";
}

// A server sends its large document unasked (as a hostile server or reverse peer may, to make the client hold
// it): it is left unread with one record, no prompt shows, and the link stays up; Configure then asks for the
// same document, which opens.
TEST(ProgramUnaskedDocument, IsLeftUnreadAndTheDocumentAskedForAfterItOpens) {
    DocumentRun run;
    if (run.display.display().empty()) GTEST_SKIP() << "Xvfb or openbox could not start";
    ASSERT_TRUE(run.start({"--comment", "1500000", "--button", "ok:OK"}, "Log(\"admin ready\");\n"));
    AdminProgram& program = run.program;
    TestServerProcess& server = run.server;

    server.signal(SIGUSR2);
    ASSERT_TRUE(server.waitForLine("ADMIN_PUSHED", 60s));
    const std::string unread = "MSG_SERVER_ADMIN_REQUEST_ACK of ";
    ASSERT_TRUE(testsupport::waitFor([&] { return program.logCount(unread) >= 1; }, 60s)) << program.logText();
    EXPECT_NE(program.logText().find("left unread: more than such a message carries"), std::string::npos);
    // The program's answer comes after whatever the unread document could still have started: no prompt.
    EXPECT_NE(program.send("VERSION").find("5.4.7"), std::string::npos);
    EXPECT_TRUE(program.windows("^Enter Password$").empty());

    // The same link carries the document asked for: the prompt, the password, the dialog.
    ASSERT_TRUE(program.askForAdmin(server, run.mainWindow)) << program.logText();
    const std::string prompt = program.waitWindow("^Enter Password$");
    ASSERT_FALSE(prompt.empty()) << program.logText();
    program.xdotool({"windowactivate", "--sync", prompt});
    program.xdotool({"type", "--delay", "50", "pw"});
    program.xdotool({"key", "Return"});
    const std::string dialog = program.waitWindow("^Skyrill Configuration for Lab$");
    ASSERT_FALSE(dialog.empty()) << program.logText();
    EXPECT_TRUE(testsupport::waitFor([&] { return program.logCount("admin ready") == 1; }, 30s)) << program.logText();
    EXPECT_TRUE(run.display.screenshot(testsupport::screenshotPath("unasked-then-asked")));
    program.xdotool({"windowactivate", "--sync", dialog});
    program.xdotool({"key", "alt+F4"});
    EXPECT_TRUE(testsupport::waitFor([&] { return program.windows("^Skyrill Configuration for ").empty(); }, 30s));

    EXPECT_NE(program.send("VERSION").find("5.4.7"), std::string::npos);
    EXPECT_EQ(program.logCount(unread), 1u) << program.logText();
    EXPECT_EQ(server.countLines("CONNECTED", TestServerProcess::Match::whole), 1);
    EXPECT_EQ(server.indexOf("DISCONNECTED"), -1);
}

INSTANTIATE_TEST_SUITE_P(HostileDocuments, ProgramHostileDocument, ::testing::ValuesIn(hostileCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
