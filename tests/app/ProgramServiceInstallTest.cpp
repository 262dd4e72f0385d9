// The service switches of the program itself ("-i", "-u"), run from a copy inside a "Quorvane.app" bundle
// with the fixed system folders under a private root (QV_SERVICE_ROOT) and fake cp, launchctl and osascript
// at their fixed paths under it (a root process does not take them from PATH).
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/ServiceProgramTest.h"
#include "support/ChildProcess.h"
#include "support/FakeTools.h"
#include "support/ScriptedPipeServer.h"

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::programPath;
using testsupport::readFile;
namespace fs = std::filesystem;

namespace {
// The definition's path as the program names it; the file itself lands under root(), while the
// recorded launchctl calls are expected to carry this path without the root prefix.
const char* const kDefinition = "/Library/LaunchDaemons/com.quorvane.qvclient.plist";
const char* const kInstalledSuccess =
    "Quorvane Client USB Sharing service installed and started successfully. Run the client again to control the "
    "service";

// Builds the exact plist text an install should write. `configLine` goes right after the "-n"
// argument and is either empty (no "-c") or one whole tab-indented line, e.g.
// "\t\t\t<string>--config=/t/conf/a&amp;b.ini</string>\n". The program path inside is always the
// unprefixed /Applications one.
std::string expectedDefinition(const std::string& configLine) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n"
           "\t<dict>\n"
           "\t\t<key>Label</key><string>com.quorvane.qvclient</string>\n"
           "\t\t<key>ProgramArguments</key>\n"
           "\t\t<array>\n"
           "\t\t\t<string>/Applications/Quorvane.app/Contents/MacOS/Quorvane</string>\n"
           "\t\t\t<string>--log=OSEventLog</string>\n"
           "\t\t\t<string>-n</string>\n" +
           configLine +
           "\t\t</array>\n"
           "\t\t<key>RunAtLoad</key>\n"
           "\t\t\t<true/>\n"
           "\t</dict>\n"
           "</plist>\n";
}

// Each test starts with a private root holding the two system folders the install writes to, and a
// downloaded bundle outside that root with the built program and its library. Install tests run
// the bundled copy, so the program finds itself inside "Quorvane.app".
class ServiceInstallTest : public ServiceProgramTest {
protected:
    // The folders are made before copy_file, which needs the destination's parent to exist. The
    // chmod gives the copy a 0755 baseline, which the first test loosens on purpose.
    void SetUp() override {
        fs::create_directories(root() + "/Applications");
        fs::create_directories(root() + "/Library/LaunchDaemons");
        fs::create_directories(dir.file("download/Quorvane.app/Contents/MacOS"));
        fs::copy_file(programPath("Quorvane"), bundledProgram());
        ::chmod(bundledProgram().c_str(), 0755);
        // The program's library lies beside it in the bundle, as an installation puts it.
        fs::copy_file(programPath("libQuorvaneProgram.so"),
                      dir.file("download/Quorvane.app/Contents/MacOS/libQuorvaneProgram.so"));
    }
    // The private root that QV_SERVICE_ROOT points at; every fixed system path in these tests is
    // checked under it.
    std::string root() const { return dir.file("root"); }
    std::string bundledProgram() const { return dir.file("download/Quorvane.app/Contents/MacOS/Quorvane"); }
    std::string definition() const { return root() + kDefinition; }
    // Where "cp -RL <bundle> <root>/Applications" puts the program binary.
    std::string installedProgram() const { return root() + "/Applications/Quorvane.app/Contents/MacOS/Quorvane"; }
    // The fixture's environment plus QV_SERVICE_ROOT, which makes the program resolve its fixed
    // system folders and tools under root().
    std::map<std::string, std::string> serviceEnv() const {
        auto vars = env();
        vars["QV_SERVICE_ROOT"] = root();
        return vars;
    }

    // The reply file and both streams are joined into one text, so a message is found whatever
    // channel carried it.
    struct Run {
        int status;
        std::string text;  // the reply file, standard output and standard error
    };
    // Removes the previous reply file first, so a run that writes none cannot show the last run's
    // reply. It appends "-r <reply>" and waits up to 60s.
    Run run(const std::string& program, std::vector<std::string> args) {
        const std::string reply = dir.file("reply.txt");
        ::unlink(reply.c_str());
        args.insert(args.end(), {"-r", reply});
        ChildProcess child;
        int status = child.run(program, args, serviceEnv(), 60s);
        return {status, readFile(reply) + child.stdoutText() + child.stderrText()};
    }
};

// Every entry of the tree belongs to root and none is writable by group or others.
void expectOnlyRootMayChange(const std::string& tree) {
    // The iterator yields only entries inside `tree`, not `tree` itself. It does not follow links,
    // and lstat checks each link itself.
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
        struct stat st {};
        ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u) << entry.path();
        // On Linux, lstat gives a symbolic link mode 0777, so any link left in the tree also fails
        // this check.
        EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u) << entry.path();
    }
}

// The test runs as root. The 0777 download shows that an install must not carry group or other
// write access into the installed copy.
TEST_F(ServiceInstallTest, InstallCopiesTheBundleWritesTheDefinitionAndLoadsIt) {
    FakeTools tools;
    tools.placeUnder(root());
    ::chmod(bundledProgram().c_str(), 0777);  // a user's download: anyone may write it
    Run install = run(bundledProgram(), {"-i"});
    EXPECT_EQ(install.status, 0) << install.text;
    EXPECT_NE(install.text.find(kInstalledSuccess), std::string::npos) << install.text;

    ASSERT_TRUE(fs::exists(installedProgram()));
    // The whole installed tree must be root-owned and not group- or other-writable, whatever the
    // download's modes were.
    expectOnlyRootMayChange(root() + "/Applications/Quorvane.app");
    EXPECT_EQ(readFile(definition()), expectedDefinition(""));
    struct stat st {};
    ASSERT_EQ(::stat(definition().c_str(), &st), 0);
    // Masking with 07777 also keeps setuid, setgid and sticky bits, so the mode must be exactly
    // 0644.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 0u);
    // Each recorded call is its argv joined by tabs. Exactly one cp, with -RL, from the bundle
    // folder into root/Applications.
    EXPECT_EQ(tools.callsOf("cp"), (std::vector<std::string>{"cp\t-RL\t" + dir.file("download/Quorvane.app") +
                                                             "\t" + root() + "/Applications"}));
    EXPECT_EQ(tools.callsOf("launchctl"), (std::vector<std::string>{std::string("launchctl\tload\t-w\t") + kDefinition}));

    // Run from the installed place: nothing is copied; a root-only configuration becomes the fourth argument.
    fs::create_directories(dir.file("conf"));
    // The '&' in the name must come out escaped as "&amp;" in the plist, checked below.
    const std::string config = dir.file("conf/a&b.ini");
    // An empty file is enough. Made by root with mode 0600, it meets the rule that the
    // ConfigurationOthersMayWrite case breaks.
    std::ofstream(config) << "";
    ::chmod(config.c_str(), 0600);
    // Run from the installed path: cp is not called again (its count stays 1), but the definition
    // is rewritten with the config line.
    Run again = run(installedProgram(), {"-i", "-c", config});
    EXPECT_EQ(again.status, 0) << again.text;
    EXPECT_EQ(tools.callsOf("cp").size(), 1u);
    EXPECT_EQ(readFile(definition()),
              expectedDefinition("\t\t\t<string>--config=" + dir.file("conf/a&amp;b.ini") + "</string>\n"));
}

// A bundle of another user's whose library is a link to a file of theirs outside it: the installed bundle
// holds a root-owned copy of the file, not the link, so a later change of that file changes nothing installed.
TEST_F(ServiceInstallTest, InstallCopiesLinksAsFilesAndLeavesNothingAnotherUserCanChange) {
    FakeTools tools;
    tools.placeUnder(root());
    const std::string bundledLibrary = dir.file("download/Quorvane.app/Contents/MacOS/libQuorvaneProgram.so");
    const std::string outside = dir.file("users-library.so");
    // Moves the library outside the bundle and puts a link in its place, so the bundle refers to a
    // file outside it.
    ASSERT_EQ(::rename(bundledLibrary.c_str(), outside.c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), bundledLibrary.c_str()), 0);
    // Taken before the ownership change and the later overwrite, as the reference for size and
    // inode.
    struct stat source {};
    ASSERT_EQ(::stat(outside.c_str(), &source), 0);
    // lchown changes the links themselves. The download folder is changed separately because the
    // iterator skips it.
    for (const auto& entry : fs::recursive_directory_iterator(dir.file("download")))
        ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::lchown(dir.file("download").c_str(), 65534, 65534), 0);
    // The link target is owned by uid/gid 65534 as well.
    ASSERT_EQ(::chown(outside.c_str(), 65534, 65534), 0);

    Run install = run(bundledProgram(), {"-i"});
    EXPECT_EQ(install.status, 0) << install.text;
    const std::string installedLibrary = root() + "/Applications/Quorvane.app/Contents/MacOS/libQuorvaneProgram.so";
    struct stat st {};
    // lstat, so an installed link is seen as a link and not followed.
    ASSERT_EQ(::lstat(installedLibrary.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link was installed as a link";
    expectOnlyRootMayChange(root() + "/Applications/Quorvane.app");
    // Same size but a different inode: a separate copy, not the user's file under another name.
    EXPECT_EQ(st.st_size, source.st_size);
    EXPECT_NE(st.st_ino, source.st_ino);
    // Overwriting gives the user's file a new size. The installed library must keep the size it
    // had.
    std::ofstream(outside, std::ios::trunc) << "swapped";
    ASSERT_EQ(::stat(installedLibrary.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, source.st_size) << "the installed library follows the user's file";
    // Nothing ran through PATH: cp and launchctl came from their fixed places.
    EXPECT_EQ(tools.callsOf("cp").size(), 1u);
    EXPECT_EQ(tools.callsOf("launchctl").size(), 1u);
}

// One refused install. `text` is a substring the output must contain. `definitionWritten` tells
// whether the definition exists afterwards: only the launchctl cases fail after writing it.
struct Refusal {
    // Used as the gtest name of the case, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    const char* failingTool;    // exits 1
    bool launchctlMissing;
    bool fromBuildTree;         // not inside a "Quorvane.app"
    const char* configMode;     // nullptr: no "-c"
    const char* runningAnswer;  // "TRUE": a real service runs; other: a client answering that text
    const char* text;
    bool definitionWritten;
};
// Lets gtest print a failing case by its name instead of its bytes.
void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

// For example, "LaunchctlMissing" removes the fake launchctl, so starting it fails with errno 2
// after the definition was written. "NoBundleInThePath" runs the build-tree program, which is not
// inside a bundle.
const Refusal kRefusals[] = {
    {"NoBundleInThePath", nullptr, false, true, nullptr, nullptr, "Error determining console path from \"", false},
    {"CpFails", "cp", false, false, nullptr, nullptr, "Failed copying Quorvane Client to Applications", false},
    {"LaunchctlFails", "launchctl", false, false, nullptr, nullptr,
     "Failed to start the Quorvane Client USB Sharing service", true},
    {"LaunchctlMissing", nullptr, true, false, nullptr, nullptr,
     "Failed to execute launchctl, error 2 (No such file or directory)", true},
    {"ConfigurationOthersMayWrite", nullptr, false, false, "0666", nullptr,
     "must be owned by root and writable by root only", false},
    {"ServiceRunning", nullptr, false, false, nullptr, "TRUE", "Quorvane Client is already running as a service",
     false},
    {"DesktopInstanceRunning", nullptr, false, false, nullptr, "FALSE",
     "Please quit Quorvane Client before installing as a service", false},
};

// Adds the Refusal parameter to the install fixture.
class RefusedInstall : public ServiceInstallTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedInstall, SaysWhyAndExits1) {
    const Refusal& c = GetParam();
    FakeTools tools;
    tools.placeUnder(root());
    // The named fake exits with status 1 from then on.
    if (c.failingTool) tools.setStatus(c.failingTool, 1);
    if (c.launchctlMissing) tools.remove("launchctl");
    std::vector<std::string> args = {"-i"};
    if (c.configMode) {
        const std::string config = dir.file("open.ini");
        std::ofstream(config) << "";
        ::chmod(config.c_str(), std::stoi(c.configMode, nullptr, 8));
        args.insert(args.end(), {"-c", config});
    }
    std::unique_ptr<ScriptedPipeServer> desktop;
    // "TRUE" starts the real service through the fixture. Any other answer comes from a scripted
    // server on base(), e.g. "FALSE" for a desktop instance.
    if (c.runningAnswer && std::string(c.runningAnswer) == "TRUE") {
        ASSERT_TRUE(service.startServing()) << service.diagnostics();
    } else if (c.runningAnswer) {
        // Kept in a unique_ptr so the scripted server lives through run() and ends when the test
        // ends.
        desktop = std::make_unique<ScriptedPipeServer>(base(), base() + "_response", c.runningAnswer);
    }
    Run install = run(c.fromBuildTree ? programPath("Quorvane") : bundledProgram(), args);
    EXPECT_EQ(install.status, 1) << install.text;
    EXPECT_NE(install.text.find(c.text), std::string::npos) << install.text;
    EXPECT_EQ(fs::exists(definition()), c.definitionWritten);
    // Stops the service only in the case that started it.
    if (service.process().running()) service.stop(15s);
}

// Names each instantiation after the case's `name`.
INSTANTIATE_TEST_SUITE_P(Refusals, RefusedInstall, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// An unprivileged "-i" must stop before copying, writing or calling any tool.
TEST_F(ServiceInstallTest, WithoutRootNothingIsTouched) {
    // The test's folders must be reachable for the unprivileged user.
    for (const std::string& path : {dir.path(), dir.file("download"), dir.file("download/Quorvane.app"),
                                    dir.file("download/Quorvane.app/Contents"),
                                    dir.file("download/Quorvane.app/Contents/MacOS")})
        ::chmod(path.c_str(), 0755);
    FakeTools tools;
    tools.placeUnder(root());
    ChildProcess child;
    // setpriv runs the bundled program as uid/gid 65534 with no supplementary groups. It is
    // started directly rather than through run(), so no "-r" reply file is used.
    int status = child.run("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", bundledProgram(), "-i"},
                           serviceEnv(), 60s);
    EXPECT_EQ(status, 1) << child.stderrText();
    EXPECT_NE((child.stdoutText() + child.stderrText()).find("Please run with sudo"), std::string::npos)
        << child.stderrText();
    EXPECT_FALSE(fs::exists(root() + "/Applications/Quorvane.app"));
    EXPECT_FALSE(fs::exists(definition()));
    // Not even a check call reached the fakes.
    EXPECT_TRUE(tools.calls().empty());
}

// Another user's "-u" and "-w" are refused before anything happens: the running service is not asked to exit.
TEST_F(ServiceInstallTest, AnotherUsersUninstallOrRestartLeavesTheServiceRunning) {
    for (const std::string& path : {dir.path(), dir.file("download"), dir.file("download/Quorvane.app"),
                                    dir.file("download/Quorvane.app/Contents"),
                                    dir.file("download/Quorvane.app/Contents/MacOS")})
        ::chmod(path.c_str(), 0755);
    // A definition is written by hand so an uninstall would have something to remove.
    std::ofstream(definition()) << expectedDefinition("");
    FakeTools tools;
    ASSERT_TRUE(service.startServing()) << service.diagnostics();
    // Both switches are tried in turn against the same running service.
    for (const char* refused : {"-u", "-w"}) {
        SCOPED_TRACE(refused);
        ChildProcess child;
        const int status = child.run("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                                                           bundledProgram(), refused}, serviceEnv(), 60s);
        EXPECT_EQ(status, 1) << child.stderrText();
        EXPECT_NE((child.stdoutText() + child.stderrText()).find("Please run with sudo"), std::string::npos)
            << child.stderrText();
    }
    // The service still answers, and the test's own EXIT is the first it takes: an EXIT taken before would
    // have ended it, or made this one "already in progress".
    EXPECT_EQ(service.send("IS SERVICE").line(), "TRUE") << service.diagnostics();
    EXPECT_TRUE(fs::exists(definition()));
    EXPECT_TRUE(tools.calls().empty());
    EXPECT_EQ(service.stop(), 0);
    // The log is searched for "Exit already in progress" only after the test's own stop.
    EXPECT_FALSE(service.logHas("Exit already in progress")) << service.logText();
}

TEST_F(ServiceInstallTest, UninstallEndsTheServiceUnloadsAndRemovesTheDefinition) {
    // The definition is written by hand and the real service started, so "-u" has both something
    // to end and something to remove.
    std::ofstream(definition()) << expectedDefinition("");
    FakeTools tools;
    tools.placeUnder(root());
    ASSERT_TRUE(service.startServing()) << service.diagnostics();
    Run uninstall = run(bundledProgram(), {"-u"});
    EXPECT_EQ(uninstall.status, 0) << uninstall.text;
    EXPECT_NE(uninstall.text.find("Successfully removed the Quorvane Client USB Sharing service"), std::string::npos)
        << uninstall.text;
    // Waits up to 15s until both base() and its "_ipc/socket" are gone, which shows the service
    // has ended and cleaned up its command interface.
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            struct stat st {};
            return ::lstat(base().c_str(), &st) != 0 && ::lstat((base() + "_ipc/socket").c_str(), &st) != 0;
        },
        15s));
    EXPECT_EQ(service.process().wait(15s), 0);
    // The unload uses the unprefixed definition path with -w, as the load did.
    EXPECT_EQ(tools.callsOf("launchctl"), (std::vector<std::string>{std::string("launchctl\tunload\t-w\t") + kDefinition}));
    EXPECT_FALSE(fs::exists(definition()));

    // Nothing left to remove counts as removed; a failing unload keeps the definition and fails.
    Run again = run(bundledProgram(), {"-u"});
    // A second "-u" with no definition left still exits 0.
    EXPECT_EQ(again.status, 0) << again.text;
    std::ofstream(definition()) << expectedDefinition("");
    // From here launchctl exits 1, so the unload fails: status 1, the message, and the definition
    // left in place.
    tools.setStatus("launchctl", 1);
    Run failing = run(bundledProgram(), {"-u"});
    EXPECT_EQ(failing.status, 1) << failing.text;
    EXPECT_NE(failing.text.find("Failed to stop the Quorvane Client USB Sharing service"), std::string::npos)
        << failing.text;
    EXPECT_TRUE(fs::exists(definition()));
}
}  // namespace
