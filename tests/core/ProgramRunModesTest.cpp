// The program started as a process in its console run modes, with no display.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/PrivateMounts.h"
#include "support/ProgramEnvironment.h"

using testsupport::ChildProcess;
using testsupport::TempDir;
using testsupport::programPath;
using testsupport::readFile;

namespace {
// Environment of every run: no display, private command-interface paths, a private home.
std::map<std::string, std::string> isolatedEnv(const TempDir& dir) {
    return testsupport::ProgramEnvironment(dir).values();
}
}  // namespace

TEST(ProgramRunModes, HelpAndRefusedCommandLines) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* expectedText;
    };
    const Case cases[] = {
        {"short help", {"-h"}, 0, "Quorvane Client 5.4.7, Use USB devices over a network"},
        {"long help", {"--help"}, 0, "Issue command to running client"},
        {"unknown switch", {"--no-such-switch"}, 1, "no-such-switch"},
        {"missing value", {"-c"}, 1, "-c"},
        {"service removal without launchctl", {"-u"}, 1, "Failed to execute launchctl unload, error 2"},
        {"service install outside an application bundle", {"-i"}, 1, "Error determining console path from"},
        // the desktop needs a display: without one the start fails, and says so with a non-zero status
        {"desktop without a display", {"-c", "g.ini"}, 1, "Unable to initialize GTK+"},
        {"desktop without a display or arguments", {}, 1, "Unable to initialize GTK+"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ChildProcess program;
        EXPECT_EQ(program.run(programPath("Quorvane"), c.args, isolatedEnv(dir)), c.status);
        std::string output = program.stdoutText() + program.stderrText();
        EXPECT_NE(output.find(c.expectedText), std::string::npos) << output;
    }
}

TEST(ProgramRunModes, ServiceModeLogsBannerKeepsConfigAndEndsOnSigterm) {
    TempDir dir;
    std::string config = dir.file("qvui.ini"), log = dir.file("q.log");
    ChildProcess service;
    ASSERT_TRUE(service.start(programPath("Quorvane"), {"-n", "-e", "-c", config, "-l", log}, isolatedEnv(dir)));
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(log).find("is running as a service") != std::string::npos; },
                                     std::chrono::seconds(15)))
        << readFile(log) << service.stderrText();
    service.signal(SIGTERM);
    EXPECT_EQ(service.wait(std::chrono::seconds(5)), 0) << service.stderrText();

    std::string logText = readFile(log);
    // Every record: local date and time, a seven-character level prefix, the message.
    std::istringstream lines(logText);
    std::string line;
    const std::regex record(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (FATAL :|ERROR :|WARN  :|INFO  :).*)");
    while (std::getline(lines, line)) EXPECT_TRUE(std::regex_match(line, record)) << line;
    size_t banner = logText.find("Quorvane Client 5.4.7 starting (Compiled: ");
    size_t os = logText.find("Client OS is ");
    size_t configLine = logText.find("Using config at " + config);
    EXPECT_NE(banner, std::string::npos) << logText;
    EXPECT_LT(banner, os);
    EXPECT_LT(os, configLine);
    // "-e" is written during the run and must be in the file afterwards, owner-only.
    std::string configText = readFile(config);
    EXPECT_NE(configText.find("AutoFind=0"), std::string::npos) << configText;
    struct stat info = {};
    ASSERT_EQ(stat(config.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);
}

TEST(ProgramRunModes, WithoutConfigSwitchThePerUserFileIsUsed) {
    TempDir dir;
    std::string log = dir.file("q.log");
    ChildProcess service;
    ASSERT_TRUE(service.start(programPath("Quorvane"), {"-n", "-e", "-l", log}, isolatedEnv(dir)));
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(log).find("is running as a service") != std::string::npos; },
                                     std::chrono::seconds(15)));
    service.signal(SIGTERM);
    EXPECT_EQ(service.wait(std::chrono::seconds(5)), 0);
    EXPECT_NE(readFile(log).find("Using config at " + dir.file(".qvui")), std::string::npos) << readFile(log);
    EXPECT_NE(readFile(dir.file(".qvui")).find("AutoFind=0"), std::string::npos);
}

TEST(ProgramRunModes, RelativeConfigPathIsMadeAbsolute) {
    TempDir dir;
    std::string log = dir.file("q.log");
    ChildProcess service;
    auto env = isolatedEnv(dir);
    // The child runs in the test's working directory; give a path relative to it.
    std::string cwd = std::filesystem::current_path().string();
    std::string relative = std::filesystem::relative(dir.file("rel.ini"), cwd).string();
    ASSERT_TRUE(service.start(programPath("Quorvane"), {"-n", "-e", "-c", relative, "-l", log}, env));
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(log).find("is running as a service") != std::string::npos; },
                                     std::chrono::seconds(15)));
    service.signal(SIGTERM);
    EXPECT_EQ(service.wait(std::chrono::seconds(5)), 0);
    EXPECT_NE(readFile(log).find("Using config at " + dir.file("rel.ini")), std::string::npos) << readFile(log);
}

namespace {
// How many times `text` occurs in `in`.
size_t occurrences(const std::string& in, const std::string& text) {
    size_t count = 0;
    for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) ++count;
    return count;
}

bool answersCommands(const TempDir& dir) {
    return testsupport::waitFor(
        [&] {
            ChildProcess sender;
            sender.run(programPath("Quorvane"), {"-t", "VERSION"}, isolatedEnv(dir));
            return sender.stderrText() == "5.4.7\n";
        },
        std::chrono::seconds(20));
}
}  // namespace

// A service without "-l" logs to the system log; where nothing listens at /dev/log (a private mount
// namespace puts it out of reach here) the records would be lost without a word: the service says so once
// on standard error and runs on. With a log file it has nothing to say.
TEST(ProgramRunModes, AServiceWithoutASystemLogSaysSoOnceAtStart) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
    const std::string notice = "Quorvane Client: the system log cannot be reached (/dev/log): the log records of "
                               "this run are lost; start it with -l <file> to keep them\n";
    for (bool logFile : {false, true}) {
        SCOPED_TRACE(logFile ? "with -l" : "without -l");
        TempDir dir;
        std::vector<std::string> argv = {programPath("Quorvane"), "-n", "-e", "-c", dir.file("qvui.ini")};
        if (logFile) argv.insert(argv.end(), {"-l", dir.file("q.log")});
        const std::vector<std::string> wrapped = testsupport::inPrivateMounts(argv);
        ChildProcess service;
        ASSERT_TRUE(service.start(wrapped[0], std::vector<std::string>(wrapped.begin() + 1, wrapped.end()),
                                  isolatedEnv(dir)));
        ASSERT_TRUE(answersCommands(dir)) << service.stderrText();
        service.signal(SIGTERM);
        EXPECT_EQ(service.wait(std::chrono::seconds(10)), 0) << service.stderrText();
        EXPECT_EQ(occurrences(service.stderrText(), notice), logFile ? 0u : 1u) << service.stderrText();
    }
}

// "-q" with a language the translation table lacks is still taken (texts then show as their keys), but
// standard error and the log say so; a known one, in any letter case, is taken silently.
TEST(ProgramRunModes, ALanguageTheTableLacksIsSaid) {
    struct Case {
        const char* language;
        const char* warning;  // nullptr: none
    };
    const Case cases[] = {
        {"xx-yy", "The language \"XX-YY\" is not one of EN-US, ZH-CN, FR-FR, RU-RU, DE-DE, IT-IT, ES-AR: texts show "
                  "as their keys"},
        {"de-de", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        TempDir dir;
        const std::string log = dir.file("q.log");
        ChildProcess service;
        ASSERT_TRUE(service.start(programPath("Quorvane"),
                                  {"-n", "-e", "-c", dir.file("qvui.ini"), "-l", log, "-q", c.language},
                                  isolatedEnv(dir)));
        ASSERT_TRUE(answersCommands(dir)) << service.stderrText();
        service.signal(SIGTERM);
        EXPECT_EQ(service.wait(std::chrono::seconds(10)), 0);
        if (c.warning) {
            EXPECT_EQ(occurrences(service.stderrText(), std::string(c.warning) + "\n"), 1u) << service.stderrText();
            EXPECT_EQ(occurrences(readFile(log), std::string("WARN  :") + c.warning), 1u) << readFile(log);
        } else {
            EXPECT_EQ(service.stderrText().find("The language"), std::string::npos) << service.stderrText();
            EXPECT_EQ(readFile(log).find("The language"), std::string::npos) << readFile(log);
        }
    }
}
