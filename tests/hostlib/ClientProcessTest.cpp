// Starting and stopping the client program through the library: its argument list, the rotation of its log,
// refused launches, a client that does not end when asked, and the real desktop program under a private
// display (started hidden in a tray with auto-find off, not started twice, stopped without a trace and started again).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "hostlib/HostProgram.h"
#include "support/TrayProcess.h"
#include "support/XvfbServer.h"

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::TempDir;

namespace {
std::string makeProgram(const TempDir& dir, const std::string& name, const std::string& body, mode_t mode = 0755) {
    const std::string path = dir.file(name);
    testsupport::writeFile(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), mode);
    return path;
}

bool hasRecordStarting(const HostProgram& host, const std::string& level, const std::string& start) {
    for (const std::string& record : host.records(level))
        if (record.rfind(start, 0) == 0) return true;
    return false;
}

long fileSize(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? long(info.st_size) : -1;
}
}  // namespace

// The launch list with and without a client log path.
struct LaunchCase {
    const char* name;
    bool withLog;
};
void PrintTo(const LaunchCase& c, std::ostream* out) { *out << c.name; }

class HostLibraryLaunch : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(HostLibraryLaunch, StartsTheClientMinimisedWithAutoFindOff) {
    TempDir dir;
    const std::string client = makeProgram(dir, "client", "printf '%s\\n' \"$@\" > '" + dir.file("args") + "'");
    const std::string log = GetParam().withLog ? dir.file("client.log") : "";
    HostProgram host;
    ASSERT_TRUE(host.start({"logger", "all", "cinit", client, dir.file("qvui.ini"), log, "cstart", "await",
                            dir.file("go"), "cstop", "cstop"},
                           HostProgram::environment(dir)));
    ASSERT_TRUE(testsupport::waitFor([&] { return !testsupport::readFile(dir.file("args")).empty(); }, 20s))
        << host.transcript();
    testsupport::writeFile(dir.file("go"), "");
    ASSERT_EQ(host.finish(), 0) << host.transcript();
    EXPECT_EQ(testsupport::readFile(dir.file("args")), GetParam().withLog ? "-l\n" + log + "\n-g\n-e\n" : "-g\n-e\n");
    EXPECT_EQ(host.result("qvcStart"), "true");
    EXPECT_TRUE(hasRecordStarting(host, "DEBUG", "libQuorvaneClient: Starting Quorvane USB Client, path: '" + client +
                                                     "', args: '" + (GetParam().withLog ? "-l " + log + " " : "") +
                                                     "-g -e'"))
        << host.transcript();
    // The client had ended by itself: the stop collects it without a kill; a second stop finds nothing.
    EXPECT_EQ(host.result("qvcStop", 0), "true");
    EXPECT_EQ(host.result("qvcStop", 1), "false");
    EXPECT_TRUE(hasRecordStarting(host, "DEBUG", "libQuorvaneClient: Can't stop Quorvane USB Client.  Process not found."));
}

INSTANTIATE_TEST_SUITE_P(Lists, HostLibraryLaunch,
                         ::testing::Values(LaunchCase{"WithLogPath", true}, LaunchCase{"WithoutLogPath", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A client log at the rotation size and one byte below it, each with an older backup beside it.
struct RotationCase {
    const char* name;
    long size;
    bool rotated;
};
void PrintTo(const RotationCase& c, std::ostream* out) { *out << c.name; }

class HostLibraryLogRotation : public ::testing::TestWithParam<RotationCase> {};

TEST_P(HostLibraryLogRotation, MovesALogOfHalfAMebibyteToItsBackup) {
    TempDir dir;
    const std::string log = dir.file("client.log");
    testsupport::writeFile(log, std::string(size_t(GetParam().size), 'x'));
    testsupport::writeFile(log + ".0", "older backup");
    HostProgram host;
    ASSERT_EQ(host.run({"logger", "all", "cinit", "/bin/true", "", log, "cstart", "cstop"}, HostProgram::environment(dir)), 0)
        << host.transcript();
    EXPECT_EQ(host.result("qvcStart"), "true");
    if (GetParam().rotated) {
        EXPECT_EQ(fileSize(log + ".0"), GetParam().size);
        EXPECT_EQ(fileSize(log), -1);
    } else {
        EXPECT_EQ(testsupport::readFile(log + ".0"), "older backup");
        EXPECT_EQ(fileSize(log), GetParam().size);
    }
    EXPECT_EQ(hasRecordStarting(host, "DEBUG", "libQuorvaneClient: Moved the log"), GetParam().rotated);
}

INSTANTIATE_TEST_SUITE_P(Sizes, HostLibraryLogRotation,
                         ::testing::Values(RotationCase{"AtTheLimit", 524288, true},
                                           RotationCase{"OneByteBelow", 524287, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A client program that cannot be launched.
struct RefusedCase {
    const char* name;
    bool exists;
    std::string code, text;
};
void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class HostLibraryRefusedLaunch : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(HostLibraryRefusedLaunch, ReturnsFalseWithTheCodeAndLaunchesNothing) {
    TempDir dir;
    const std::string client =
        GetParam().exists ? makeProgram(dir, "client", "echo ran > '" + dir.file("ran") + "'", 0644) : dir.file("none");
    HostProgram host;
    ASSERT_EQ(host.run({"logger", "all", "cinit", client, "", "", "cstart", "error", "cstop"}, HostProgram::environment(dir)), 0)
        << host.transcript();
    EXPECT_EQ(host.result("qvcStart"), "false");
    EXPECT_EQ(host.result("qvError"), GetParam().code);
    EXPECT_EQ(host.result("qvErrorMsg"), GetParam().text);
    EXPECT_TRUE(hasRecordStarting(host, "ERROR", "libQuorvaneClient: Can't start Quorvane USB Client: " + GetParam().text))
        << host.transcript();
    EXPECT_EQ(host.result("qvcStop"), "false");
    EXPECT_EQ(testsupport::readFile(dir.file("ran")), "");
}

INSTANTIATE_TEST_SUITE_P(Programs, HostLibraryRefusedLaunch,
                         ::testing::Values(RefusedCase{"Missing", false, "2", "Can't find executable"},
                                           RefusedCase{"NotExecutable", true, "4", "Can't execute file"}),
                         [](const auto& info) { return std::string(info.param.name); });

// qvcStop keeps the host's thread no longer than the forced kill of old (about 30 ms), whatever the client
// does: it asks the client to end (SIGTERM) and returns; a client that has not ended by then finishes its
// orderly exit on its own, even while the library is unloaded, and is killed once its 10 s for it are up, or at
// once when a new start comes first; every exit is collected: nothing is left running, nothing unreaped. (How
// long qvcStop takes is measured by bench/bench_host_stop.)
enum class Client { EndsAtOnce, EndsSlowly, Ignores };
struct StopCase {
    const char* name;
    Client client;                   // how the client takes SIGTERM
    std::vector<std::string> after;  // the host's steps after the stop ("await go": until the test lets it on)
    bool goneBeforeTheHostGoesOn;    // the client has ended and been collected while the host waits
    const char* record;              // a debug record the stop writes, or null
    const char* laterRecord;         // a debug record of a later step, or null
};
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class HostLibraryClientStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(HostLibraryClientStop, ReturnsAtOnceAndLeavesNoClientBehind) {
    const StopCase& c = GetParam();
    TempDir dir;
    // Each launch adds its process id to "pid" (the shell's, kept by exec) and then says it is ready.
    const std::string ready = "echo $$ >> '" + dir.file("pid") + "'\ntouch '" + dir.file("ready") + "'\n";
    const std::string ends = c.client == Client::EndsSlowly ? "sleep 1; " : "";
    const std::string body = c.client == Client::Ignores
                                 ? "trap '' TERM\n" + ready + "exec sleep 600"
                                 : "trap 'kill $!; " + ends + "touch \"" + dir.file("ended") + "\"; exit 0' TERM\n" +
                                       ready + "sleep 600 &\nwait";
    const std::string client = makeProgram(dir, "client", body);
    std::vector<std::string> steps = {"logger", "all", "cinit", client, "", "", "cstart", "await", dir.file("ready"),
                                      "cstop"};
    for (std::string step : c.after) {
        if (step == "go") step = dir.file("go");
        steps.push_back(step);
    }
    HostProgram host;
    ASSERT_TRUE(host.start(steps, HostProgram::environment(dir)));
    ASSERT_TRUE(host.waitLine("RESULT qvcStop")) << host.transcript();
    EXPECT_EQ(host.result("qvcStop"), "true");
    const pid_t first = std::atoi(testsupport::readFile(dir.file("pid")).c_str());
    ASSERT_GT(first, 0);
    const bool startsAgain = std::find(c.after.begin(), c.after.end(), "cstart") != c.after.end();
    if (c.client == Client::Ignores && !startsAgain) {
        // The stop has returned while the client it could not end still runs: nothing waited for it.
        EXPECT_TRUE(processRunning(first)) << host.transcript();
    }
    if (c.record) {
        EXPECT_TRUE(hasRecordStarting(host, "DEBUG", std::string("libQuorvaneClient: ") + c.record)) << host.transcript();
    }
    if (c.goneBeforeTheHostGoesOn) {
        // Ended and collected: not even a finished process of the host's is left.
        EXPECT_TRUE(testsupport::waitFor(
            [&] {
                const std::vector<pid_t> children = childrenOf(host.pid());
                return std::find(children.begin(), children.end(), first) == children.end();
            },
            30s))
            << host.transcript();
        EXPECT_FALSE(processRunning(first));
    }
    if (startsAgain) {
        // The start after the stop: the first client is gone, the second runs.
        ASSERT_TRUE(testsupport::waitFor(
            [&] {
                const std::string pids = testsupport::readFile(dir.file("pid"));
                return std::count(pids.begin(), pids.end(), '\n') == 2;
            },
            30s));
        EXPECT_FALSE(processRunning(first));
    }
    testsupport::writeFile(dir.file("go"), "");
    ASSERT_EQ(host.finish(), 0) << host.transcript();
    EXPECT_TRUE(host.anyLineContains("DONE"));
    EXPECT_EQ(::access(dir.file("ended").c_str(), F_OK) == 0, c.client != Client::Ignores) << "ended as asked, or killed";
    if (c.laterRecord) {
        EXPECT_TRUE(hasRecordStarting(host, "DEBUG", std::string("libQuorvaneClient: ") + c.laterRecord))
            << host.transcript();
    }
    // Every client launched (a start after the stop launches another) has ended with the host.
    std::istringstream pids(testsupport::readFile(dir.file("pid")));
    int launched = 0;
    for (pid_t pid; pids >> pid; ++launched) EXPECT_FALSE(processRunning(pid)) << pid << " left running";
    EXPECT_EQ(launched, c.laterRecord ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Clients, HostLibraryClientStop,
    ::testing::Values(
        StopCase{"EndsWhenAsked", Client::EndsAtOnce, {"await", "go"}, true, nullptr, nullptr},
        StopCase{"EndsSlowlyAndTheUnloadingLetsItEnd", Client::EndsSlowly, {}, false,
                 "Quorvane USB Client is ending", nullptr},
        StopCase{"IgnoresTheRequestAndIsKilledWhenItsTimeIsUp",
                 Client::Ignores,
                 {"await", "go"},
                 true,
                 "Quorvane USB Client is ending: it is killed if it has not ended within 10 s",
                 nullptr},
        StopCase{"IgnoresTheRequestAndIsKilledByTheNextStart",
                 Client::Ignores,
                 {"cstart", "await", "go", "cstop"},
                 false,
                 "Quorvane USB Client is ending",
                 "Killing the Quorvane USB Client stopped before: it has not ended yet"}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {
// The colours of the screenshot `png` below its top `rows` (where the test tray shows its icons).
int colourCountBelow(const std::string& png, int rows) {
    ChildProcess identify;
    identify.run("/usr/bin/convert", {png, "-crop", "+0+" + std::to_string(rows), "+repage", "-format", "%k", "info:"});
    return std::atoi(identify.stdoutText().c_str());
}

// The host's one child that runs the client program; -1 when there is none or more than one.
pid_t clientChild(const HostProgram& host, const std::vector<std::string>& expectedArgs) {
    pid_t found = -1;
    int count = 0;
    for (pid_t child : childrenOf(host.pid()))
        if (processRunning(child) && argumentsOf(child) == expectedArgs) found = child, ++count;
    return count == 1 ? found : -1;
}

// The launch forks before it runs the program, so a child that is still a copy of the host shows up briefly
// after the start returned: wait until the child runs the client program.
pid_t awaitClientChild(const HostProgram& host, const std::vector<std::string>& expectedArgs) {
    pid_t found = -1;
    testsupport::waitFor([&] { return (found = clientChild(host, expectedArgs)) > 0; }, 10s);
    return found;
}

// One command to the running client as scripts send it ("-t" in the host's environment `env`); its answer
// without the line end.
std::string askClient(const std::map<std::string, std::string>& env, const std::string& command) {
    ChildProcess sender;
    sender.run(testsupport::programPath("Quorvane"), {"-t", command}, env, 20s);
    std::string answer = sender.stderrText();
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
    return answer;
}
}  // namespace

TEST(HostLibraryDesktopClient, StartsHiddenOnceAndStartsAgainAfterTheStop) {
    testsupport::XvfbServer display;
    if (display.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    TempDir dir;
    const std::string log = dir.file("client.log");
    const auto env = HostProgram::environment(dir, display.display());
    auto ask = [&](const std::string& command) { return askClient(env, command); };
    // A desktop with a tray, where the client starts as its icon alone (without one its window shows).
    testsupport::TrayProcess tray;
    ASSERT_TRUE(tray.start(display.display()));
    HostProgram host;
    ASSERT_TRUE(host.start({"logger", "all", "cinit", testsupport::programPath("Quorvane"), "", log, "cstart",
                            "await", dir.file("go1"), "cstart", "await", dir.file("go2"), "cstop", "await",
                            dir.file("stopped"), "cstop", "cstart", "await", dir.file("go3"), "cstop"},
                           env));
    ASSERT_TRUE(host.waitLine("RESULT qvcStart")) << host.transcript();
    EXPECT_EQ(host.result("qvcStart", 0), "true");
    const std::vector<std::string> launchArgs = {"-l", log, "-g", "-e"};
    const pid_t first = awaitClientChild(host, launchArgs);
    ASSERT_GT(first, 0) << host.transcript();

    // Once the client answers, its start-up is done: the window stays hidden and auto-find is off.
    ASSERT_TRUE(testsupport::waitFor([&] { return ask("IS SERVICE") == "FALSE"; }, 60s)) << testsupport::readFile(log);
    ASSERT_EQ(ask("VERSION"), "5.4.7");
    ASSERT_FALSE(tray.waitOutput("DOCKED", 30s).empty()) << testsupport::readFile(log);
    const std::string shot = dir.file("started.png");
    ASSERT_TRUE(display.screenshot(shot));
    EXPECT_EQ(colourCountBelow(shot, 24), 1) << "the screen shows a window: " << shot;
    EXPECT_NE(testsupport::readFile(dir.file(".qvui")).find("AutoFind=0"), std::string::npos)
        << testsupport::readFile(dir.file(".qvui"));

    // A second start launches nothing.
    testsupport::writeFile(dir.file("go1"), "");
    ASSERT_TRUE(host.waitLine("RESULT qvcStart", 1)) << host.transcript();
    EXPECT_EQ(host.result("qvcStart", 1), "true");
    EXPECT_TRUE(hasRecordStarting(host, "DEBUG", "libQuorvaneClient: Not starting ")) << host.transcript();
    EXPECT_EQ(clientChild(host, launchArgs), first);

    // The stop ends the client as SIGTERM does: it returns at once, and the client ends by itself, its log
    // says why and no node of its command interface is left; a second stop has nothing to stop; a new start
    // answers commands.
    const std::string base = dir.file("qvc");  // the command interface's paths (HostProgram::environment)
    testsupport::writeFile(dir.file("go2"), "");
    ASSERT_TRUE(host.waitLine("RESULT qvcStop", 0)) << host.transcript();
    EXPECT_EQ(host.result("qvcStop", 0), "true");
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            const std::vector<pid_t> children = childrenOf(host.pid());
            return std::find(children.begin(), children.end(), first) == children.end();
        },
        30s))
        << "ended and collected";
    EXPECT_NE(testsupport::readFile(log).find("Caught SIGTERM, shutting down client"), std::string::npos)
        << testsupport::readFile(log);
    for (const std::string& node : {base, base + "_response", base + "_ipc"}) {
        struct stat st;
        EXPECT_NE(::lstat(node.c_str(), &st), 0) << node << " was left behind";
    }
    testsupport::writeFile(dir.file("stopped"), "");
    ASSERT_TRUE(host.waitLine("RESULT qvcStart", 2)) << host.transcript();
    EXPECT_TRUE(hasRecordStarting(host, "DEBUG",
                                  "libQuorvaneClient: Stopping Quorvane USB Client, pid " + std::to_string(first)));
    EXPECT_EQ(host.result("qvcStop", 1), "false");
    EXPECT_EQ(host.result("qvcStart", 2), "true");
    const pid_t second = awaitClientChild(host, launchArgs);
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    EXPECT_TRUE(testsupport::waitFor([&] { return ask("IS SERVICE") == "FALSE"; }, 60s)) << testsupport::readFile(log);

    testsupport::writeFile(dir.file("go3"), "");
    EXPECT_EQ(host.finish(), 0) << host.transcript();
    EXPECT_TRUE(host.anyLineContains("DONE"));
    EXPECT_TRUE(testsupport::waitFor([&] { return !processRunning(second); }, 1s));
}

// An empty command is answered as an error at once, on a desktop too: by the entry's own sender, by the
// program's one-shot action and through the host library, whether or not a desktop client runs.
TEST(HostLibraryDesktopClient, AnEmptyCommandIsAnErrorAnswerNeverAWindow) {
    testsupport::XvfbServer display;
    if (display.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    TempDir dir;
    const auto env = HostProgram::environment(dir, display.display());
    struct Line {
        const char* name;
        std::vector<std::string> args;
    };
    const Line lines[] = {
        {"entry's own sender", {"-t", ""}},
        {"entry's own sender, blank", {"-t", "  "}},
        {"program's one-shot action", {"-e", "-t", ""}},
        {"program's one-shot action, redirected", {"-t", "", "-r", dir.file("reply.txt")}},
    };
    auto expectRefused = [&](const char* when) {
        for (const Line& line : lines) {
            SCOPED_TRACE(std::string(when) + ": " + line.name);
            ChildProcess sender;
            EXPECT_EQ(sender.run(testsupport::programPath("Quorvane"), line.args, env, 20s), 2);
            const std::string text = sender.stderrText() + testsupport::readFile(dir.file("reply.txt"));
            EXPECT_EQ(text, "ERROR: no command was given\n");
            ::unlink(dir.file("reply.txt").c_str());
        }
    };
    expectRefused("no client runs");

    const std::string log = dir.file("client.log");
    HostProgram host;
    ASSERT_TRUE(host.start({"cinit", testsupport::programPath("Quorvane"), "", log, "cstart", "await",
                            dir.file("go"), "exec", "", "exec", " ", "cstop"},
                           env));
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            ChildProcess probe;
            probe.run(testsupport::programPath("Quorvane"), {"-t", "IS SERVICE"}, env, 20s);
            return probe.stderrText() == "FALSE\n";
        },
        60s))
        << testsupport::readFile(log);
    expectRefused("a desktop client runs");
    testsupport::writeFile(dir.file("go"), "");
    EXPECT_EQ(host.finish(30s), 0) << host.transcript();
    EXPECT_EQ(host.result("qvcExec", 0), "true output=ERROR: no command was given") << host.transcript();
    EXPECT_EQ(host.result("qvcExec", 1), "true output=ERROR: no command was given") << host.transcript();
}

// On a desktop without a tray the library's client starts hidden all the same (a user's own "-g" shows the
// window there, as nothing else could bring it back): the host brings it up with "SHOW".
TEST(HostLibraryDesktopClient, StartsHiddenWithoutATrayUntilTheHostAsksForTheWindow) {
    testsupport::XvfbServer display;
    if (display.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    TempDir dir;
    const std::string log = dir.file("client.log");
    const auto env = HostProgram::environment(dir, display.display());
    HostProgram host;
    ASSERT_TRUE(host.start({"cinit", testsupport::programPath("Quorvane"), "", log, "cstart", "await",
                            dir.file("show"), "exec", "SHOW", "await", dir.file("go"), "cstop"},
                           env));
    ASSERT_TRUE(testsupport::waitFor([&] { return askClient(env, "IS SERVICE") == "FALSE"; }, 60s))
        << testsupport::readFile(log);
    ASSERT_EQ(askClient(env, "VERSION"), "5.4.7");
    EXPECT_NE(testsupport::readFile(log).find("Started hidden by the host product: no system tray shows the icon"),
              std::string::npos)
        << testsupport::readFile(log);
    const std::string hidden = testsupport::screenshotPath("host-start-no-tray-hidden");
    ASSERT_TRUE(display.screenshot(hidden));
    EXPECT_EQ(colourCountBelow(hidden, 0), 1) << "the screen shows a window: " << hidden;

    testsupport::writeFile(dir.file("show"), "");
    ASSERT_TRUE(host.waitLine("RESULT qvcExec")) << host.transcript();
    EXPECT_EQ(host.result("qvcExec"), "true output=OK") << host.transcript();
    EXPECT_FALSE(display.waitWindow("^Quorvane Client$", 30s).empty()) << testsupport::readFile(log);
    display.settle();
    EXPECT_TRUE(display.screenshot(testsupport::screenshotPath("host-start-no-tray-shown")));
    testsupport::writeFile(dir.file("go"), "");
    EXPECT_EQ(host.finish(), 0) << host.transcript();
}
