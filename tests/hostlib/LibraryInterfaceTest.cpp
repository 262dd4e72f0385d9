// The library as a host sees it: its exported symbols, its state at load, its log callbacks and its error
// state, through the test host that loads it.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "hostlib/HostProgram.h"

using testsupport::ChildProcess;
using testsupport::TempDir;

namespace {
// The symbol names (demangled, without parameter lists and ABI tags) that nm lists for the library.
std::set<std::string> librarySymbols(const std::string& which) {
    // -D lists the dynamic symbol table and -C demangles it. `which` picks the defined or the
    // undefined symbols.
    ChildProcess nm;
    nm.run("/usr/bin/nm", {"-D", "-C", which, testsupport::programPath("libQuorvaneClient.so")});
    std::set<std::string> names;
    std::istringstream in(nm.stdoutText());
    for (std::string line; std::getline(in, line);) {
        // "<16 hex digits> <type> <name>"; undefined symbols have blanks in place of the address.
        if (line.size() <= 19) continue;
        // The name starts at column 19, after 16 address digits, a blank, the type letter and a
        // blank. Lines of 19 characters or fewer hold no name.
        std::string name = line.substr(19);
        // Cutting at '(' drops the parameter list, so overloads of one function fall together into
        // a single entry of the set.
        name = name.substr(0, name.find('('));
        const size_t tag = name.find("[abi:cxx11]");
        // 11 is the length of "[abi:cxx11]".
        if (tag != std::string::npos) name.erase(tag, 11);
        names.insert(name);
    }
    return names;
}

// A client path that does not exist, so every client start and command fails.
const std::string kMissingClient = "/nonexistent/Quorvane";
}  // namespace

TEST(HostLibraryInterface, ExportsExactlyItsInterfaceAndTakesTheHostFunctionsFromTheHost) {
    const std::set<std::string> expected = {
        "qvcInit", "qvcStart", "qvcStop", "qvcExec", "qvsInit", "qvsStart", "qvsStop", "qvError", "qvErrorMsg",
        "qvClearError", "qvLibraryVersion", "orvikLibLoggerInit", "qv::qvSetError", "qv::_qvcBackupClientLogfile",
        "orvikLibLogger::output", "qv::g_qvError", "qv::g_qvErrorMsg", "orvikLibLogger::s_trace",
        "orvikLibLogger::s_debug", "orvikLibLogger::s_information", "orvikLibLogger::s_notice",
        "orvikLibLogger::s_warning", "orvikLibLogger::s_error", "orvikLibLogger::s_critical",
        "orvikLibLogger::s_fatal"};
    // The comparison is exact: a single extra or missing export makes this fail.
    EXPECT_EQ(librarySymbols("--defined-only"), expected);

    const std::set<std::string> undefined = librarySymbols("--undefined-only");
    // The command object's members and the process helpers must stay undefined in the library, so
    // they have to come from the host that loads it.
    for (const char* host : {"orvik::OrvikExternalCmd::OrvikExternalCmd", "orvik::OrvikExternalCmd::~OrvikExternalCmd",
                             "orvik::OrvikExternalCmd::openPipe", "orvik::OrvikExternalCmd::runCommand",
                             "orvik::OrvikExternalCmd::hasBeenStarted", "orvik::OrvikExternalCmd::exitCmd",
                             "orvik::OrvikExternalCmd::cmdArgsToString", "orvik::terminateProcess", "orvik::sleepMS"})
        EXPECT_EQ(undefined.count(host), 1u) << host;
}

TEST(HostLibraryInterface, LoadsWithItsVersionAndNoError) {
    TempDir dir;
    HostProgram host;
    // The host must end with status 0; on failure the transcript shows everything it printed.
    ASSERT_EQ(host.run({"version", "error"}, HostProgram::environment(dir)), 0) << host.transcript();
    EXPECT_EQ(host.result("qvLibraryVersion"), "12.3.0");
    // A freshly loaded library reports error code 0 and an empty message.
    EXPECT_EQ(host.result("qvError"), "0");
    EXPECT_EQ(host.result("qvErrorMsg"), "");
}

// Which levels a host switched on, and which records it then receives from a start and a command that fail.
struct LoggerCase {
    // The name becomes the test's name. loggerSteps run before the common steps, and trace, debug
    // and error say whether records of that level are expected.
    const char* name;
    std::vector<std::string> loggerSteps;
    bool trace, debug, error;
};

// Gives gtest the case's name when it prints the parameter.
void PrintTo(const LoggerCase& c, std::ostream* out) { *out << c.name; }

class HostLibraryLogger : public ::testing::TestWithParam<LoggerCase> {};

TEST_P(HostLibraryLogger, DeliversRecordsOnlyThroughTheCallbacksItWasGiven) {
    TempDir dir;
    HostProgram host;
    std::vector<std::string> steps = GetParam().loggerSteps;
    // Appends an init with the missing client and empty config and log paths, then a start and a
    // VERSION command. Both of these fail, so the library has something to log.
    for (const char* step : {"cinit", kMissingClient.c_str(), "", "", "cstart", "exec", "VERSION"}) steps.push_back(step);
    ASSERT_EQ(host.run(steps, HostProgram::environment(dir)), 0) << host.transcript();
    // Every export works with or without callbacks.
    EXPECT_EQ(host.result("qvcInit"), "true");
    // The start fails because no client program exists at the path.
    EXPECT_EQ(host.result("qvcStart"), "false");
    // The command fails and returns no output.
    EXPECT_EQ(host.result("qvcExec"), "false no-output");

    const std::vector<std::string> trace = host.records("TRACE"), debug = host.records("DEBUG"),
                                   error = host.records("ERROR");
    // Only the levels the steps switched on may receive records, and each level that was switched
    // on must receive at least one.
    EXPECT_EQ(!trace.empty(), GetParam().trace) << host.transcript();
    EXPECT_EQ(!debug.empty(), GetParam().debug) << host.transcript();
    EXPECT_EQ(!error.empty(), GetParam().error) << host.transcript();
    // Every record at every level must begin with the library's own prefix.
    for (const auto* level : {&trace, &debug, &error})
        for (const std::string& record : *level) EXPECT_EQ(record.rfind("libQuorvaneClient: ", 0), 0u) << record;
    if (GetParam().trace) {
        // The first trace record names the three init paths; the two empty ones print as nothing
        // after '='.
        EXPECT_EQ(trace.front(), "libQuorvaneClient: Setting Quorvane Client paths: binPath=" + kMissingClient +
                                     ", configPath=, logPath=");
    }
}

// The last case switches every level on and then off again, and then expects no records at all.
INSTANTIATE_TEST_SUITE_P(
    Levels, HostLibraryLogger,
    ::testing::Values(LoggerCase{"NoCallbacksYet", {}, false, false, false},
                      LoggerCase{"DebugAndErrorOnly", {"logger", "debug,error"}, false, true, true},
                      LoggerCase{"AllLevels", {"logger", "all"}, true, true, true},
                      LoggerCase{"SwitchedOffAgain", {"logger", "all", "logger", "none"}, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostLibraryInterface, UnreachableClientSetsCodeSevenAndClearingKeepsTheText) {
    TempDir dir;
    HostProgram host;
    // qvError and qvErrorMsg are read once before "clear" and once after it, so results 0 and 1
    // show the state before and after clearing.
    ASSERT_EQ(host.run({"logger", "all", "cinit", kMissingClient, "", "", "exec", "VERSION", "error", "clear", "error"},
                       HostProgram::environment(dir)),
              0)
        << host.transcript();
    const std::string text =
        "Can't run Quorvane USB Client command: 'VERSION'.  Can't communicate to Quorvane client.";
    EXPECT_EQ(host.result("qvcExec"), "false no-output");
    // A failed command against an unreachable client sets code 7.
    EXPECT_EQ(host.result("qvError", 0), "7");
    EXPECT_EQ(host.result("qvErrorMsg", 0), text);
    EXPECT_EQ(host.result("qvError", 1), "0");
    // Clearing resets the code to 0 but keeps the message text.
    EXPECT_EQ(host.result("qvErrorMsg", 1), text);
    const std::vector<std::string> errors = host.records("ERROR");
    // The same message also reaches the error callback, with the library prefix in front.
    EXPECT_NE(std::find(errors.begin(), errors.end(), "libQuorvaneClient: " + text), errors.end()) << host.transcript();
}

// Null pointers from the host: a missing command or output place runs nothing; null paths read as empty.
struct NullCase {
    const char* name;
    std::vector<std::string> steps;
    // function names the RESULT line to check, result is that line's expected text, and error is
    // the expected qvError code afterwards.
    std::string function, result, error;
};

void PrintTo(const NullCase& c, std::ostream* out) { *out << c.name; }

class HostLibraryNulls : public ::testing::TestWithParam<NullCase> {};

TEST_P(HostLibraryNulls, AreRefusedOrReadAsEmpty) {
    TempDir dir;
    const std::string client = dir.file("client");
    // A script client that appends "ran" to a file each time it runs and prints OK. The last check
    // expects that file to hold nothing, so no command may reach the client.
    testsupport::writeFile(client, "#!/bin/sh\necho ran >> '" + dir.file("ran") + "'\necho OK\n");
    // Makes the script executable, so that only the null arguments can stop it from running.
    chmod(client.c_str(), 0755);
    // Switches all logging on and inits with the script as client and empty config and log paths,
    // before the case's own steps.
    std::vector<std::string> steps = {"logger", "all", "cinit", client, "", ""};
    steps.insert(steps.end(), GetParam().steps.begin(), GetParam().steps.end());
    steps.push_back("error");
    HostProgram host;
    ASSERT_EQ(host.run(steps, HostProgram::environment(dir)), 0) << host.transcript();
    EXPECT_EQ(host.result(GetParam().function), GetParam().result) << host.transcript();
    EXPECT_EQ(host.result("qvError"), GetParam().error);
    // Even the cases that init successfully must not have run the client.
    EXPECT_EQ(testsupport::readFile(dir.file("ran")), "") << "the client ran";
}

// A missing command or output place makes qvcExec answer false with code 21. Null init paths are
// accepted and leave the code at 0.
INSTANTIATE_TEST_SUITE_P(
    Pointers, HostLibraryNulls,
    ::testing::Values(NullCase{"NoCommand", {"exec", "@null"}, "qvcExec", "false no-output", "21"},
                      NullCase{"NoOutputPlace", {"exec-nowhere", "VERSION"}, "qvcExec", "false no-output", "21"},
                      NullCase{"NoClientPaths", {"cinit", "@null", "@null", "@null"}, "qvcInit", "true", "0"},
                      NullCase{"NoServerPaths", {"sinit", "@null", "@null", "@null"}, "qvsInit", "true", "0"}),
    [](const auto& info) { return std::string(info.param.name); });
