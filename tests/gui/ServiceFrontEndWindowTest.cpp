// The window front end of a running "Quorvane -n", under a private Xvfb display: started without
// arguments it shows the main window and polls the service; it ends when the service goes (after the
// polling box is confirmed) and starts the uninstall with administrator rights from its menu. The desktop
// program's own install entry and "-w" (which starts a new front end) are here too. Screenshots are saved
// under <build>/screenshots/ to be looked at.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/FakeTools.h"
#include "support/ProgramEnvironment.h"
#include "support/XvfbServer.h"
#include "support/TextCount.h"

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::readFile;
using testsupport::screenshotPath;

namespace {

int colourCount(const std::string& png) {
    ChildProcess identify;
    identify.run("/usr/bin/identify", {"-format", "%k", png});
    return std::atoi(identify.stdoutText().c_str());
}

// A service with its own endpoints and log, a display, and the fake system tools on PATH.
class FrontEndRun {
public:
    FrontEndRun() {
        env_ = testsupport::ProgramEnvironment(dir, display.display()).withTools(tools).values();
        testsupport::writeFile(dir.file(".qvui"), "[General]\nAutoFind=0\n");
    }
    bool startService() {
        auto serviceEnv = env_;
        serviceEnv["DISPLAY"] = "";
        if (!service.start(testsupport::programPath("Quorvane"), {"-n", "-e", "-c", dir.file("svc.ini"), "-l", log()},
                           serviceEnv))
            return false;
        return testsupport::waitFor([&] { return serviceLog().find("IPC available at") != std::string::npos; }, 20s);
    }
    std::string log() const { return dir.file("svc.log"); }
    std::string serviceLog() const { return readFile(log()); }
    const std::map<std::string, std::string>& env() const { return env_; }
    std::string send(const std::string& command) {
        ChildProcess sender;
        sender.run(testsupport::programPath("Quorvane"), {"-t", command}, env_, 20s);
        return sender.stderrText();
    }
    // The visible windows titled "Quorvane Client" (the main window and any box), oldest first.
    std::vector<std::string> windows() { return display.windows("^Quorvane Client$"); }
    void xdotool(const std::vector<std::string>& args) { display.xdotool(args); }
    // Opens the root menu of the window and picks its `downs`-th item.
    bool pickRootMenuItem(const std::string& window, int downs) {
        if (!display.openMenu(window, {"Home"})) return false;
        std::vector<std::string> keys = {"key", "--delay", "300"};
        for (int i = 0; i < downs; ++i) keys.push_back("Down");
        keys.push_back("Return");
        xdotool(keys);
        return true;
    }

    testsupport::XvfbServer display;
    testsupport::TempDir dir;
    FakeTools tools;
    ChildProcess service;

private:
    std::map<std::string, std::string> env_;
};

constexpr int kServiceItem = 3;  // the root menu's install / uninstall entry
}  // namespace

TEST(ServiceFrontEndWindow, ShowsTheWindowPollsAndEndsWhenTheServiceGoes) {
    FrontEndRun run;
    if (run.display.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    ASSERT_TRUE(run.startService()) << run.service.stderrText();
    ChildProcess frontEnd;
    ASSERT_TRUE(frontEnd.start(testsupport::programPath("Quorvane"), {}, run.env()));
    ASSERT_TRUE(testsupport::waitFor([&] { return run.windows().size() == 1; }, 60s)) << frontEnd.stderrText();

    // The checks and the three reads come first, then a state poll about once a second.
    ASSERT_TRUE(testsupport::waitFor([&] { return testsupport::countOf(run.serviceLog(), "IPC request: GET CLIENT STATE") >= 3; }, 30s))
        << run.serviceLog();
    const std::string log = run.serviceLog();
    const size_t version = log.find("IPC request: VERSION");
    const size_t language = log.find("IPC request: CONFIG_READ_STRING,/General/Language,EN-US");
    const size_t byName = log.find("IPC request: CONFIG_READ_BOOL,/General/QualifyByName,0");
    const size_t byInterface = log.find("IPC request: CONFIG_READ_BOOL,/General/QualifyByInterface,0");
    const size_t firstPoll = log.find("IPC request: GET CLIENT STATE");
    EXPECT_LT(log.find("IPC request: IS SERVICE"), version);
    EXPECT_LT(version, language);
    EXPECT_LT(language, byName);
    EXPECT_LT(byName, byInterface);
    EXPECT_LT(byInterface, firstPoll);
    run.display.settle();
    const std::string shot = screenshotPath("service-front-end");
    ASSERT_TRUE(run.display.screenshot(shot));
    EXPECT_GE(colourCount(shot), 2);

    // The service ends: the polling box, and once it is confirmed the front end ends with 0.
    run.send("EXIT");
    EXPECT_EQ(run.service.wait(20s), 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return run.windows().size() == 2; }, 40s)) << frontEnd.stderrText();
    run.display.settle();
    EXPECT_TRUE(run.display.screenshot(screenshotPath("service-front-end-polling-failed")));
    EXPECT_TRUE(frontEnd.running()) << "the front end waits for the box";
    const std::string box = run.windows().back();
    run.xdotool({"windowfocus", "--sync", box});
    run.xdotool({"key", "Return"});
    EXPECT_EQ(frontEnd.wait(30s), 0) << frontEnd.stderrText();
    EXPECT_TRUE(run.tools.callsOf("osascript").empty());
}

TEST(ServiceFrontEndWindow, UninstallEntryEndsTheFrontEndAndStartsTheUninstall) {
    FrontEndRun run;
    if (run.display.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    ASSERT_TRUE(run.startService()) << run.service.stderrText();
    ChildProcess frontEnd;
    ASSERT_TRUE(frontEnd.start(testsupport::programPath("Quorvane"), {}, run.env()));
    ASSERT_TRUE(testsupport::waitFor([&] { return run.windows().size() == 1; }, 60s)) << frontEnd.stderrText();
    ASSERT_TRUE(run.pickRootMenuItem(run.windows().front(), kServiceItem));
    EXPECT_EQ(frontEnd.wait(30s), 0) << frontEnd.stderrText();
    ASSERT_TRUE(testsupport::waitFor([&] { return run.tools.callsOf("osascript").size() == 1; }, 20s));
    const std::string call = run.tools.callsOf("osascript")[0];
    EXPECT_NE(call.find("\t" + testsupport::programPath("Quorvane") + "\t-u"), std::string::npos) << call;
    EXPECT_NE(call.find("quoted form of item 1 of argv"), std::string::npos) << call;
    EXPECT_TRUE(run.service.running()) << "the service goes only once the administrator confirms";
    run.send("EXIT");
    run.service.wait(20s);
}

// The administrator prompt as the installation it runs would leave it: the call recorded, and the
// installation's success written to the reply file named last.
const char* const kInstallingPrompt =
    "#!/bin/sh\n"
    "{ printf osascript; for a in \"$@\"; do printf '\\t%s' \"$a\"; done; printf '\\n'; } >> \"$QV_FAKE_TOOL_LOG\"\n"
    "eval \"reply=\\${$#}\"\n"
    "echo 'Quorvane Client USB Sharing service installed and started successfully. Run the client again to "
    "control the service' > \"$reply\"\n";

TEST(ServiceFrontEndWindow, DesktopInstallEntryRunsTheInstallWithItsConfigurationAtExit) {
    FrontEndRun run;
    if (run.display.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    run.tools.replace("osascript", kInstallingPrompt);
    const std::string config = run.dir.file("desk top.ini");
    testsupport::writeFile(config, "[General]\nAutoFind=0\n");
    ChildProcess desktop;
    ASSERT_TRUE(desktop.start(testsupport::programPath("Quorvane"), {"-c", config}, run.env()));
    ASSERT_TRUE(testsupport::waitFor([&] { return run.windows().size() == 1; }, 60s)) << desktop.stderrText();
    const std::string main = run.windows().front();
    ASSERT_TRUE(run.pickRootMenuItem(main, kServiceItem));
    // The window goes; the installation's outcome comes in a box of its own, and closing it ends the client.
    std::string box;
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            const std::vector<std::string> shown = run.windows();
            box = shown.size() == 1 && shown.front() != main ? shown.front() : "";
            return !box.empty();
        },
        30s))
        << desktop.stderrText();
    run.xdotool({"windowfocus", "--sync", box});
    run.xdotool({"key", "Return"});
    EXPECT_EQ(desktop.wait(30s), 0) << desktop.stderrText();
    EXPECT_NE(desktop.stderrText().find("installed and started successfully"), std::string::npos) << desktop.stderrText();
    ASSERT_EQ(run.tools.callsOf("osascript").size(), 1u);
    const std::string call = run.tools.callsOf("osascript")[0];
    EXPECT_NE(call.find("\t" + testsupport::programPath("Quorvane") + "\t-i\t-c\t" + config + "\t-r\t"),
              std::string::npos)
        << call;
}

TEST(ServiceFrontEndWindow, RestartReloadsTheServiceAndStartsANewFrontEnd) {
    FrontEndRun run;
    if (run.display.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    ASSERT_TRUE(run.startService()) << run.service.stderrText();
    ChildProcess restart;
    EXPECT_EQ(restart.run(testsupport::programPath("Quorvane"), {"-w"}, run.env(), 60s), 0) << restart.stderrText();
    EXPECT_EQ(run.tools.callsOf("launchctl"),
              (std::vector<std::string>{"launchctl\tunload\t-w\t/Library/LaunchDaemons/com.quorvane.qvclient.plist",
                                        "launchctl\tload\t-w\t/Library/LaunchDaemons/com.quorvane.qvclient.plist"}));
    // The program started again is the front end of the (still running) service: its polls arrive.
    ASSERT_TRUE(testsupport::waitFor([&] { return run.windows().size() == 1; }, 60s)) << run.serviceLog();
    EXPECT_TRUE(testsupport::waitFor([&] { return testsupport::countOf(run.serviceLog(), "IPC request: GET CLIENT STATE") >= 2; }, 30s));
    const int frontEndPid = std::atoi(run.display.xdotool({"getwindowpid", run.windows().front()}).c_str());
    ASSERT_GT(frontEndPid, 0);
    ::kill(frontEndPid, SIGKILL);
    run.send("EXIT");
    run.service.wait(20s);
}
