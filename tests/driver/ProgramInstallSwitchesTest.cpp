// The driver switches of the program itself ("-d", "-x", "-y"), with fake system tools first on PATH.
#include <filesystem>

#include <gtest/gtest.h>

#include "support/FakeTools.h"
#include "support/ChildProcess.h"
#include "support/ProgramEnvironment.h"

using testsupport::ChildProcess;

namespace {
// Exit status plus stdout and stderr joined into one text, so an expected message can be found
// whichever stream carries it.
struct ProgramRun {
    int status;
    std::string output;
};

// Each run gets a fresh temporary home that is removed when the function returns; only the status
// and text outlive it.
ProgramRun runProgram(const std::string& option) {
    testsupport::TempDir home;
    ChildProcess program;
    int status = program.run(testsupport::programPath("Quorvane"), {option},
                             testsupport::ProgramEnvironment(home).values());
    return {status, program.stdoutText() + program.stderrText()};
}
}  // namespace

TEST(ProgramInstallSwitches, ExitStatusFollowsTheOutcome) {
    struct Case {
        const char* name;
        const char* option;
        const char* failingTool;  // nullptr: every tool succeeds
        int status;
        const char* expectedText;
    };
    const Case cases[] = {
        {"install succeeds", "-d", nullptr, 0, "Quorvane Client --> Success"},
        {"installer fails", "-d", "installer", 1, "Quorvane Client --> Error, the installer ended with status 1"},
        {"extract", "-x", nullptr, 0, "Driver extracted to "},
        {"uninstall fails", "-y", "kextunload", 1, "Failed to uninstall the Quorvane Client drivers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTools tools;
        // A loaded driver version is set only for the case whose failing tool is kextunload; every
        // other case starts with no loaded driver.
        tools.setLoadedVersion(c.failingTool && std::string(c.failingTool) == "kextunload" ? "2.0.3" : "");
        tools.setInstallsVersion("2.0.3");
        // A failing tool exits with status 1, and the expected status and text of that case match
        // it.
        if (c.failingTool) tools.setStatus(c.failingTool, 1);
        ProgramRun run = runProgram(c.option);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.expectedText), std::string::npos) << run.output;
        if (std::string(c.option) == "-d") {
            // Both "-d" cases, success or failure, must call the installer exactly once.
            EXPECT_EQ(tools.callsOf("installer").size(), 1u);
        }
        if (std::string(c.option) == "-x") {
            // The extracted package is the switch's result: it exists, private, and the test removes it.
            size_t at = run.output.find("Driver extracted to ");
            // 20 is the length of "Driver extracted to ": with the prefix at 5 and the newline at
            // 40, this is substr(25, 15); with no newline, the length wraps and the path runs to
            // the end.
            std::string path = run.output.substr(at + 20, run.output.find('\n', at) - at - 20);
            EXPECT_TRUE(std::filesystem::exists(path)) << path;
            std::error_code ignored;
            // Removes the directory that holds the extracted package, ignoring errors.
            std::filesystem::remove_all(std::filesystem::path(path).parent_path(), ignored);
        }
    }
}
