// Errors that a server or a retry causes, as a desktop user meets them (started without "-l", the log kept
// for System Messages), under a private Xvfb display with a window manager: a large administration document
// the server sends unasked, twice, and a TLS server whose CA file cannot be read, at each reconnect. They are
// logged in words, and System Messages neither comes forward nor takes the keyboard; the TLS server shows in
// the main window with the reason. Advanced Settings refuses at Save a certificate file that cannot be read,
// naming the field and the path. Windows are read back as assistive technology reads them; screenshots
// under <build>/screenshots/server-errors-*.png, to be looked at.
#include <gtest/gtest.h>

#include <csignal>

#include "support/AccessibilityBus.h"
#include "support/AccessibleWindows.h"
#include "support/EntryDialogSteps.h"
#include "support/ManagedRun.h"
#include "support/TestCertificates.h"

using namespace std::chrono_literals;
using namespace testsupport;

namespace {
const char* const kStick = "address=9,vid=1,pid=2,product=Stick";
const char* const kMissingCa = "/no/such/cert.pem";

// How often `part` occurs in `text`.
size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// The text of System Messages (while it shows).
std::string systemMessages(const AccessibleWindows& reader) {
    for (const AccessibleNode& node : reader.window("System Messages"))
        if (node.role == "text" && !node.text.empty()) return node.text;
    return "";
}

class ProgramServerErrors : public ::testing::Test {
protected:
    // The program on the test server (and `general` in its [General] group, `moreHubs` after the server),
    // its windows on a private accessibility bus.
    void start(const std::vector<std::string>& serverArgs, const std::string& general = "",
               const std::string& moreHubs = "") {
        run = std::make_unique<ManagedRun>(serverArgs);
        if (run->display.display().empty()) GTEST_SKIP() << "Xvfb or openbox could not start";
        if (!bus.start(run->display.display())) GTEST_SKIP() << "no accessibility bus (at-spi2-core)";
        ASSERT_TRUE(run->serverStarted);
        ASSERT_TRUE(run->startProgram(general, "", moreHubs, bus.environment())) << run->program->process().stderrText();
        reader = std::make_unique<AccessibleWindows>(bus.address());
        steps = std::make_unique<EntryDialogSteps>(*run, *reader);
    }

    // True when the main window is the active one.
    ::testing::AssertionResult mainWindowKeepsTheKeyboard() {
        std::string active = run->program->xdotool({"getactivewindow"});
        while (!active.empty() && (active.back() == '\n' || active.back() == ' ')) active.pop_back();
        if (std::to_string(std::stoul(active.empty() ? "0" : active)) != std::to_string(std::stoul(run->window)))
            return ::testing::AssertionFailure() << "the active window is " << active << ", not " << run->window;
        return ::testing::AssertionSuccess();
    }

    TempDir dir;
    std::unique_ptr<ManagedRun> run;
    AccessibilityBus bus;
    std::unique_ptr<AccessibleWindows> reader;
    std::unique_ptr<EntryDialogSteps> steps;
};
}  // namespace

TEST_F(ProgramServerErrors, AreLoggedInWordsWithoutTakingTheKeyboard) {
    // A document of 1.5 MB, more than a server may send unasked.
    const std::string document = dir.file("admin.xrc");
    ChildProcess builder;
    ASSERT_EQ(builder.run(programPath("tools/qv-admin-doc"),
                          {"--out", document, "--comment", "1500000", "--button", "ok:OK"}, {}, 60s),
              0)
        << builder.stderrText();
    TestCertificates certs;
    ASSERT_TRUE(certs.makeServerChain()) << certs.failure();
    TestServerProcess tlsServer;
    ASSERT_TRUE(tlsServer.start({"--serial", "TLS1", "--name", "Secure Hub", "--tls-cert", certs.server()}));
    const std::string tls = "127.0.0.1:" + std::to_string(tlsServer.port());
    start({"--push-records", "--name", "Test Hub", "--device-ext", kStick, "--admin-document", document,
           "--admin-password", "pw"},
          "SSLPort=" + std::to_string(tlsServer.port()) + "\nSSLCAFile=" + kMissingCa +
              "\nAutoRefreshLookupPeriod=10\n",
          "," + tls);
    if (HasFatalFailure() || IsSkipped()) return;

    // System Messages open beside the main window, which has the keyboard: a record that brought System
    // Messages forward would take it.
    ASSERT_TRUE(menuItem(*run->program, run->window, {"Home"}, {"Up", "Up", "Up", "Up", "Return"}));
    ASSERT_FALSE(run->program->waitWindow("^System Messages$", 20s).empty());
    run->program->xdotool({"windowactivate", "--sync", run->window});
    ASSERT_TRUE(mainWindowKeepsTheKeyboard());

    // The server sends its document unasked, twice; the TLS link fails at its first attempt and again at the
    // next lookup.
    for (int push = 1; push <= 2; ++push) {
        const size_t from = run->server.lines().size();
        run->server.signal(SIGUSR2);
        ASSERT_TRUE(run->server.waitForLine("ADMIN_PUSHED", 30s, from));
    }
    const std::string unasked = "the server Test Hub (127.0.0.1:" + std::to_string(run->server.port()) +
                                ") sent an administration document that nobody asked for, ";
    const std::string tlsFailed = "The TLS link to " + tls + " was not set up: the CA certificate file " +
                                  std::string(kMissingCa) + " cannot be used: No such file or directory.";
    std::string text;
    EXPECT_TRUE(waitFor(
        [&] {
            text = systemMessages(*reader);
            return occurrences(text, unasked) == 2 && occurrences(text, tlsFailed) >= 2;
        },
        60s))
        << text;
    EXPECT_NE(text.find("it was left unread and the link is kept"), std::string::npos) << text;
    // Logged as errors, yet nothing came forward: the keyboard stayed with the main window.
    EXPECT_GE(occurrences(text, "ERROR :"), 4u) << text;
    EXPECT_TRUE(mainWindowKeepsTheKeyboard());
    EXPECT_TRUE(run->program->process().running());
    run->display.settle();
    EXPECT_TRUE(run->display.screenshot(screenshotPath("server-errors-logged")));
    // The TLS server's row with the reason, the main window widened above System Messages (the tree's rows are
    // drawn by the toolkit's own tree, which shows no rows to assistive technology: MainTreeTest checks the
    // row's text).
    run->program->xdotool({"windowmove", "--sync", run->program->findWindow("^System Messages$"), "0", "420"});
    run->program->xdotool({"windowmove", "--sync", run->window, "0", "0"});
    run->program->xdotool({"windowsize", "--sync", run->window, "1000", "300"});
    run->display.settle();
    EXPECT_TRUE(run->display.screenshot(screenshotPath("server-errors-tree-row")));
}

// Advanced Settings, SSL page: a CA file that does not exist is refused at Save with the field and the path;
// nothing is saved and the dialog stays open.
TEST_F(ProgramServerErrors, SettingsRefuseACertificateFileThatCannotBeRead) {
    start({"--push-records", "--name", "Test Hub", "--device-ext", kStick});
    if (HasFatalFailure() || IsSkipped()) return;
    WindowProgram& program = *run->program;
    ASSERT_TRUE(menuItem(program, run->window, {"Home"}, {"Up", "Up", "Up", "Return"}));
    const std::string settings = program.waitWindow("^Advanced Settings$", 20s);
    ASSERT_FALSE(settings.empty());
    program.xdotool({"windowactivate", "--sync", settings});
    program.xdotool({"key", "--delay", "300", "ctrl+Page_Down"});
    std::vector<AccessibleNode> nodes =
        reader->waitWindowWith("Advanced Settings", "label", "Certificate authority file", 20s);
    const int label = AccessibleWindows::find(nodes, "label", "Certificate authority file", true);
    ASSERT_GE(label, 0);
    // The CA field: the text field on the label's row.
    int field = -1;
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].role == "text" && nodes[i].showing && std::abs(nodes[i].y - nodes[size_t(label)].y) < 20)
            field = int(i);
    ASSERT_GE(field, 0) << "no field beside the CA label";
    steps->click(nodes[size_t(field)]);
    program.xdotool({"key", "ctrl+a"});
    program.xdotool({"type", "--delay", "20", kMissingCa});
    const std::vector<std::string> before = run->display.windows("");
    program.xdotool({"key", "alt+s"});
    steps->expectMessage(before,
                         "Certificate authority file: \"" + std::string(kMissingCa) +
                             "\" cannot be read (No such file or directory), so nothing was saved.",
                         "server-errors-settings-ca-refused");
    EXPECT_FALSE(program.findWindow("^Advanced Settings$").empty()) << "the dialog closed";
    EXPECT_EQ(program.configText().find("SSLCAFile"), std::string::npos) << program.configText();
    pressEscapeIn(program, "^Advanced Settings$");
    EXPECT_TRUE(gone(program, "^Advanced Settings$"));
}
