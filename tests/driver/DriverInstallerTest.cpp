/*
 * Tests DriverInstaller against FakeTools, which records each tool call as tab-separated words and
 * plays back scripted exit statuses and driver versions. The fixture points the installer's
 * temporary base at a private directory and forces the kernel-extension kind, restoring both in
 * TearDown. Tests feed scripted versions and failures, then check the tools called, the progress
 * lines given to ResponseOutput, the bus events and the files left behind. The last tests run
 * ToolRunner itself on real commands.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>

#include "driver/CarriedDriverPackages.h"
#include "driver/DriverInstaller.h"
#include "support/SimProcess.h"
#include "support/FakeTools.h"
#include "foundation/EventBus.h"
#include "foundation/MessageBoxEvent.h"
#include "platform/ToolRunner.h"
#include "support/LogCapture.h"
#include "support/WxTestApp.h"

namespace {

// Bus events of the installation: message boxes and the main window's hide/show, in order.
struct InstallEvents : wxEvtHandler {
    InstallEvents() {
        // Pumps before subscribing so events still queued from earlier tests are not recorded.
        testsupport::pumpPending();  // events of earlier tests are not ours
        subscriptions.add<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(this, &InstallEvents::onBox);
        subscriptions.add<EVT_HIDE_MAINFRAME>(this, &InstallEvents::onHide);
        subscriptions.add<EVT_DISPLAY_MAINFRAME>(this, &InstallEvents::onShow);
    }
    void onBox(wxThreadEvent& e) {
        if (auto p = Bus::payloadOf<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(e)) {
            seen.push_back("box:" + std::string(p->text.utf8_str()));
            // Every box of the installation is expected with the same style.
            EXPECT_EQ(p->style, 516);
        }
    }
    void onHide(wxThreadEvent&) { seen.push_back("hide"); }
    void onShow(wxThreadEvent&) { seen.push_back("show"); }
    // Pumps first, since the installer posts its events and they reach the handlers only from the
    // event loop.
    std::vector<std::string> pumped() {
        testsupport::pumpPending();
        return seen;
    }
    std::vector<std::string> seen;
    Bus::Subscriptions subscriptions;  // last: unbinds first
};

class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ensureApp();
        DriverInstaller::setTempBase(wxString::FromUTF8(temp.path().c_str()));
        DriverInstaller::setDriverKind(InstalledDriver::Kind::KernelExtension);  // the macOS path, on fake tools
    }
    // Resets the static settings so later tests see the default base and the system's own driver
    // kind.
    void TearDown() override {
        DriverInstaller::setTempBase(wxString());
        DriverInstaller::setDriverKind(InstalledDriver::systemKind);
    }

    // Collects each progress line in UTF-8 into `lines`.
    ResponseOutput output() {
        return [this](const wxString& text) { lines.push_back(std::string(text.utf8_str())); };
    }
    // Files left under the temporary directory.
    size_t leftovers() const {
        size_t n = 0;
        for (auto& entry : std::filesystem::recursive_directory_iterator(temp.path())) n += entry.is_regular_file();
        return n;
    }
    // Returns the first call recorded with the "package" tag, or "" if none.
    std::string installerPackageLine() {
        for (const std::string& line : tools.calls())
            if (line.rfind("package\t", 0) == 0) return line;
        return std::string();
    }

    FakeTools tools;
    testsupport::TempDir temp;
    std::vector<std::string> lines;
};

// The program name that starts progress lines and messages.
const std::string kProgram = "Quorvane Client";

}  // namespace

TEST(DriverInstallerParsing, KextstatOutputGivesTheLastParenthesizedVersion) {
    struct Case {
        const char* name;
        std::string output;
        const char* version;
    } cases[] = {
        {"nothing loaded", "", ""},
        {"one line", "  153 0 0xff 0x1d 0x1d com.quorvane.qvhcd (2.0.3) 2E6F <12 5>\n", "2.0.3"},
        {"later line wins", "a (1.0.97) x\nb (2.0.1) y\n", "2.0.1"},
        {"no closing parenthesis", "a (2.0.9\n", "2.0.9"},
        {"lines without parentheses", "Index Refs\n a (2.1.0)\n trailing text\n", "2.1.0"},
        {"overlong line read in pieces", std::string(1030, 'x') + " (3.0.0)\n", "3.0.0"},
    };
    // The version is taken from the last parenthesised text in the output; an unclosed parenthesis
    // still yields what follows it, and empty output gives "".
    for (const Case& c : cases) EXPECT_EQ(DriverInstaller::parseKextstatOutput(c.output), c.version) << c.name;
}

TEST(DriverInstallerParsing, CarriedPackagesMatchTheirDigests) {
    // Each carried package's bytes must hash to its stored digest; the sizes and the carried
    // version are checked too.
    for (const CarriedPackage& p : {CarriedDriverPackages::standard(), CarriedDriverPackages::legacy108()}) {
        ASSERT_NE(p.data, nullptr) << p.version;
        EXPECT_EQ(CarriedDriverPackages::sha256Hex(p.data, p.size), p.sha256Hex) << p.version;
    }
    EXPECT_EQ(CarriedDriverPackages::standard().size, 72624u);
    EXPECT_EQ(CarriedDriverPackages::legacy108().size, 63257u);
    EXPECT_EQ(DriverInstaller::getCarriedDriverVersion(), "2.0.3");
}

TEST_F(InstallerTest, CurrentOrNewerDriverIsKeptAsItIs) {
    for (const char* version : {"2.0.3", "2.1.0"}) {
        LogCapture log;
        tools.setLoadedVersion(version);
        // An equal or newer loaded version keeps the driver, so neither installer nor open runs in
        // either case.
        EXPECT_TRUE(DriverInstaller::ensureLatestDriverInstalled(false, output()));
        EXPECT_TRUE(log.contains(wxString("Carried and installed driver are both version ") + version));
    }
    EXPECT_TRUE(tools.callsOf("installer").empty());
    EXPECT_TRUE(tools.callsOf("open").empty());
    // The loaded version is looked up by bundle identifier through kextstat.
    EXPECT_EQ(tools.callsOf("kextstat")[0], "kextstat\t-l\t-b\tcom.quorvane.qvhcd");
}

TEST_F(InstallerTest, QuietInstallationChecksThePackageAndCleansUp) {
    tools.setInstallsVersion("2.0.3");
    EXPECT_TRUE(DriverInstaller::ensureLatestDriverInstalled(true, output()));
    const std::vector<std::string> installer = tools.callsOf("installer");
    ASSERT_EQ(installer.size(), 1u);
    // The package is extracted under a "qvdriver-" directory inside the temp base and installed
    // onto "/".
    const std::string prefix = "installer\t-pkg\t" + temp.path() + "/qvdriver-";
    EXPECT_EQ(installer[0].rfind(prefix, 0), 0u) << installer[0];
    EXPECT_NE(installer[0].find("/osxdriver.pkg\t-target\t/"), std::string::npos) << installer[0];
    // The package call records the standard package's digest, so the extracted bytes were the
    // carried ones.
    EXPECT_EQ(installerPackageLine(), std::string("package\t") + CarriedDriverPackages::standard().sha256Hex + "\t700");
    // A successful install leaves no file under the temp base.
    EXPECT_EQ(leftovers(), 0u);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], kProgram + " --> OSX Driver Installation");
    EXPECT_EQ(lines[1], kProgram + " --> Extracting driver to " + temp.path());
    EXPECT_EQ(lines[2].rfind(kProgram + " --> installer -pkg \"" + temp.path() + "/qvdriver-", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], kProgram + " --> Success");
}

TEST_F(InstallerTest, FailedQuietInstallationIsNeverReportedAsSuccess) {
    // Three failures in turn: installer exits 1, installer cannot start, extraction base missing;
    // each gives a distinct last line and none leaves files.
    tools.setStatus("installer", 1);
    EXPECT_FALSE(DriverInstaller::quietExtractAndInstallDrivers(output()));
    EXPECT_EQ(lines.back(), kProgram + " --> Error, the installer ended with status 1");
    lines.clear();
    tools.remove("installer");
    EXPECT_FALSE(DriverInstaller::quietExtractAndInstallDrivers(output()));
    EXPECT_EQ(lines.back(), kProgram + " --> Error");
    DriverInstaller::setTempBase(wxString::FromUTF8((temp.path() + "/missing").c_str()));
    lines.clear();
    EXPECT_FALSE(DriverInstaller::quietExtractAndInstallDrivers(output()));
    EXPECT_EQ(lines.back(), kProgram + " --> Error 2");
    EXPECT_EQ(leftovers(), 0u);
}

TEST_F(InstallerTest, InteractiveInstallationHidesTheWindowWhileTheInstallerRuns) {
    InstallEvents events;
    tools.setInstallsVersion("2.0.3");
    EXPECT_TRUE(DriverInstaller::ensureLatestDriverInstalled(false, output()));
    ASSERT_EQ(tools.callsOf("open").size(), 1u);
    // Interactive installs go through `open -W`, which waits for the installer to end.
    EXPECT_EQ(tools.callsOf("open")[0].rfind("open\t-W\t" + temp.path() + "/qvdriver-", 0), 0u);
    EXPECT_EQ(lines, std::vector<std::string>{kProgram + " drivers will be installed"});
    // The main window is hidden while the installer runs and shown again after.
    EXPECT_EQ(events.pumped(), (std::vector<std::string>{"hide", "show"}));
    EXPECT_EQ(leftovers(), 0u);
}

TEST_F(InstallerTest, InteractiveInstallationThatCannotExtractShowsTheError) {
    InstallEvents events;
    DriverInstaller::setTempBase(wxString::FromUTF8((temp.path() + "/missing").c_str()));
    EXPECT_FALSE(DriverInstaller::ensureLatestDriverInstalled(false, output()));
    // Even when extraction fails the window is shown again, after the error box.
    EXPECT_EQ(events.pumped(),
              (std::vector<std::string>{"box:Failed to extract " + kProgram + " drivers for installation, error 2", "show"}));
    EXPECT_TRUE(tools.callsOf("open").empty());
}

TEST_F(InstallerTest, UpgradeSucceedsOnlyWhenTheCarriedVersionIsLoadedAfterwards) {
    tools.setLoadedVersion("2.0.1");
    // The installer runs but the loaded version stays 2.0.1, so the upgrade is reported as failed.
    EXPECT_FALSE(DriverInstaller::ensureLatestDriverInstalled(false, output()));  // installer cancelled
    tools.setInstallsVersion("2.0.3");
    // Once the installer loads the carried version, the same call succeeds; open ran once per
    // attempt.
    EXPECT_TRUE(DriverInstaller::ensureLatestDriverInstalled(false, output()));
    EXPECT_EQ(tools.callsOf("open").size(), 2u);
    EXPECT_EQ(lines[0], kProgram + " drivers will be upgraded.");
}

TEST_F(InstallerTest, OldFirstGenerationDriverIsRemovedWithAdministratorRightsAndNeedsAReboot) {
    InstallEvents events;
    tools.setLoadedVersion("1.0.90");
    // A loaded 1.0.x driver is removed by one osascript call with administrator rights and the
    // result is false even in quiet mode; the installer is not run and a reboot box is shown.
    EXPECT_FALSE(DriverInstaller::ensureLatestDriverInstalled(true, output()));
    const std::vector<std::string> osascript = tools.callsOf("osascript");
    ASSERT_EQ(osascript.size(), 1u);
    EXPECT_EQ(osascript[0],
              "osascript\t-e\tdo shell script \"rm -r /Library/Extensions/qvhcd.kext;rm -r "
              "/System/Library/Extensions/qvhcd.kext;sync\" with prompt \"Updating Quorvane Client Driver\" with "
              "administrator privileges");
    EXPECT_EQ(events.pumped(), std::vector<std::string>{"box:Please reboot your Mac to complete the installation"});
    EXPECT_TRUE(tools.callsOf("installer").empty());
}

TEST_F(InstallerTest, KextstatThatCannotStartCountsAsNoDriver) {
    InstallEvents events;
    tools.remove("kextstat");
    // When kextstat cannot start, the error is shown in a box and the check treats no driver as
    // loaded, so the quiet install still runs.
    EXPECT_TRUE(DriverInstaller::ensureLatestDriverInstalled(true, output()));
    EXPECT_EQ(events.pumped()[0], "box:Determining installed driver failed, error 2 (No such file or directory)");
    EXPECT_EQ(tools.callsOf("installer").size(), 1u);
}

TEST_F(InstallerTest, ExtractionOnlyLeavesThePackageInAPrivateDirectory) {
    EXPECT_TRUE(DriverInstaller::completelyExtractDrivers(output()));
    ASSERT_EQ(lines.size(), 1u);
    const std::string prefix = "Driver extracted to " + temp.path() + "/qvdriver-";
    ASSERT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
    // The rest of the progress line after the fixed text is the extracted package's path.
    const std::string path = lines[0].substr(std::string("Driver extracted to ").size());
    const std::string bytes = testsupport::readFile(path);
    EXPECT_EQ(CarriedDriverPackages::sha256Hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
              CarriedDriverPackages::standard().sha256Hex);
    struct stat st;
    ASSERT_EQ(stat(std::filesystem::path(path).parent_path().c_str(), &st), 0);
    // The directory holding the package is accessible to the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    DriverInstaller::setTempBase(wxString::FromUTF8((temp.path() + "/missing").c_str()));
    lines.clear();
    EXPECT_FALSE(DriverInstaller::completelyExtractDrivers(output()));
    // With no temp base the extraction fails and says so in one line.
    EXPECT_EQ(lines, std::vector<std::string>{"Failed to extract drivers, error 2"});
}

TEST_F(InstallerTest, UninstallationRemovesUnloadsAndReportsFailures) {
    // Removes both kext locations in one rm call, syncs, then unloads by bundle identifier, with
    // no progress line on success.
    EXPECT_TRUE(DriverInstaller::uninstallDrivers(output()));
    EXPECT_EQ(tools.callsOf("rm"),
              std::vector<std::string>{"rm\t-rf\t/System/Library/Extensions/qvhcd.kext\t/Library/Extensions/qvhcd.kext"});
    EXPECT_EQ(tools.callsOf("sync").size(), 1u);
    EXPECT_EQ(tools.callsOf("kextunload"), std::vector<std::string>{"kextunload\t-b\tcom.quorvane.qvhcd"});
    EXPECT_TRUE(lines.empty());

    // A failing kextunload with nothing loaded afterwards still counts as removed.
    tools.setStatus("kextunload", 1);  // nothing was loaded: still a success
    EXPECT_TRUE(DriverInstaller::uninstallDrivers(output()));
    tools.setLoadedVersion("2.0.3");  // still loaded: a failure
    // A driver still loaded after the steps is a failure and is reported in one line.
    EXPECT_FALSE(DriverInstaller::uninstallDrivers(output()));
    EXPECT_EQ(lines, std::vector<std::string>{"Failed to uninstall the " + kProgram + " drivers"});
    tools.setLoadedVersion("");
    tools.setStatus("kextunload", 0);
    // A failing rm makes the uninstall fail too.
    tools.setStatus("rm", 1);
    EXPECT_FALSE(DriverInstaller::uninstallDrivers(output()));
}

// Off macOS the stand-in driver is the installed driver: the desktop and the service bind to it without
// running any system tool, showing no box and not hiding the window; without it the check fails, logged.
TEST(DriverInstallerStandIn, TheStandInDriversSocketIsTheInstalledDriver) {
    // Runs only where the system's driver kind is the socket-based one.
    if (InstalledDriver::systemKind != InstalledDriver::Kind::StandIn) GTEST_SKIP() << "a kernel driver system";
    testsupport::ensureApp();
    FakeTools tools;
    SimProcess sim;
    ASSERT_TRUE(sim.ready());
    testsupport::TempDir dir;
    InstallEvents events;
    std::vector<std::string> lines;
    const ResponseOutput output = [&](const wxString& text) { lines.push_back(std::string(text.utf8_str())); };
    LogCapture log;
    // The installer finds the driver through this variable; with it set to the running socket both
    // modes succeed and the path is logged.
    setenv("QV_DRIVER_SOCKET", sim.socketPath().c_str(), 1);
    for (bool quiet : {false, true}) EXPECT_TRUE(DriverInstaller::ensureLatestDriverInstalled(quiet, output)) << quiet;
    EXPECT_TRUE(log.contains(wxString::FromUTF8(("Using the driver at " + sim.socketPath()).c_str())));
    const std::string missing = dir.file("none.sock");
    // A path with no socket makes the check fail, and the missing path is logged.
    setenv("QV_DRIVER_SOCKET", missing.c_str(), 1);
    EXPECT_FALSE(DriverInstaller::ensureLatestDriverInstalled(false, output));
    EXPECT_TRUE(log.contains(wxString::FromUTF8(("there is no driver socket at " + missing).c_str())));
    unsetenv("QV_DRIVER_SOCKET");
    // No tool ran, no bus event was posted and no progress line was written in any of the three
    // calls.
    EXPECT_TRUE(tools.calls().empty());
    EXPECT_TRUE(events.pumped().empty());
    EXPECT_TRUE(lines.empty());
}

TEST(ToolRunnerTest, ArgumentsArePassedVerbatimWithoutAShell) {
    FakeTools tools;
    const std::vector<std::string> args = {"diskutil", "a b", "\"q\"", "x;rm -rf /", "$(id)", "", "*"};
    const ToolResult result = ToolRunner::run(args);
    EXPECT_TRUE(result.succeeded());
    // Spaces, quotes, semicolons, command substitution, an empty word and a glob all reach the
    // tool unchanged, proving no shell interprets them.
    EXPECT_EQ(tools.callsOf("diskutil"), std::vector<std::string>{"diskutil\ta b\t\"q\"\tx;rm -rf /\t$(id)\t\t*"});
    tools.setStatus("diskutil", 3);
    // A nonzero exit is returned as the exit status.
    EXPECT_EQ(ToolRunner::run({"diskutil"}).exitStatus, 3);
}

TEST(ToolRunnerTest, MissingToolsAndHangingToolsAreReported) {
    const ToolResult missing = ToolRunner::run({"qv-no-such-tool-here"});
    // A tool that cannot start reports started false with its errno; an empty argument list does
    // not start either.
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.startError, ENOENT);
    EXPECT_FALSE(ToolRunner::run({}).started);
    const auto start = std::chrono::steady_clock::now();
    // A 100 ms limit ends a 10 s sleep well before 3 s pass, marked as timed out and not
    // succeeded.
    const ToolResult hung = ToolRunner::run({"sleep", "10"}, false, std::chrono::milliseconds(100));
    EXPECT_TRUE(hung.started);
    EXPECT_TRUE(hung.timedOut);
    EXPECT_FALSE(hung.succeeded());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // Passing true captures the tool's standard output.
    const ToolResult echoed = ToolRunner::run({"printf", "%s", "out put"}, true);
    EXPECT_EQ(echoed.output, "out put");
}

// A tool run with a cancel flag is killed with everything it started once the flag is set: the caller
// does not wait for the tool's time limit, even when a child of the tool still holds the output pipe.
TEST(ToolRunnerTest, CancelKillsTheToolAndWhatItStarted) {
    testsupport::TempDir dir;
    const std::string started = dir.file("started");
    // Opening a fifo for reading blocks until a writer opens it, which gives the test a point
    // where the tool is surely running.
    ASSERT_EQ(mkfifo(started.c_str(), 0600), 0);
    // The tool leaves a child that holds its output open, says it runs, and waits for the child.
    const std::string script = "sleep 300 & echo started > '" + started + "'; wait";
    std::atomic<bool> cancel{false};
    auto run = std::async(std::launch::async, [&] {
        // Output is captured and the limit is ten minutes, so only the cancel flag can end the run
        // within the test's wait.
        return ToolRunner::run({"sh", "-c", script}, true, std::chrono::minutes(10), &cancel);
    });
    const int fd = open(started.c_str(), O_RDONLY | O_CLOEXEC);  // returns once the tool opened it to write
    ASSERT_GE(fd, 0);
    char line[16] = {};
    // Reads the "started" line, which also lets the tool's echo complete.
    EXPECT_GT(read(fd, line, sizeof line), 0);
    close(fd);
    cancel = true;
    // The 20 s bound is far below both the time limit and the child's 300 s sleep, so a ready
    // future means the cancel ended it.
    ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the cancel did not end the wait";
    const ToolResult result = run.get();
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.timedOut);
    EXPECT_FALSE(result.succeeded());
}

TEST(ToolRunnerTest, AToolThatEndsBeforeACancelReportsItsStatus) {
    std::atomic<bool> cancel{false};
    // The flag is never set, so the tool's own status and output come back and cancelled stays
    // false.
    const ToolResult result = ToolRunner::run({"sh", "-c", "echo out; exit 3"}, true, std::chrono::seconds(10), &cancel);
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_EQ(result.output, "out\n");
}
