// The signals that ask a running client to end: SIGTERM, Ctrl-C's SIGINT and a closed terminal's SIGHUP.
// The background service and the desktop program end as on "EXIT": status 0, the log saying why, and no node
// of the command interface left behind (its pipes, its socket directory with the socket and the pipe key),
// so that no later client, of this user or another, finds them in its place.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/ProgramEnvironment.h"
#include "support/XvfbServer.h"

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::TempDir;

namespace {
struct EndSignal {
    const char* name;
    int number;
    const char* caught;  // the log's reason
    bool desktop;        // the desktop program on a private display, else the service ("-n")
};
void PrintTo(const EndSignal& c, std::ostream* out) { *out << c.name; }

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}
}  // namespace

class ProgramEndSignals : public ::testing::TestWithParam<EndSignal> {};

TEST_P(ProgramEndSignals, EndsWithStatusZeroNoNodeLeftAndTheLogSayingWhy) {
    const EndSignal& c = GetParam();
    std::unique_ptr<testsupport::XvfbServer> display;
    if (c.desktop) {
        display = std::make_unique<testsupport::XvfbServer>();
        if (display->display().empty()) GTEST_SKIP() << "Xvfb could not start";
    }
    TempDir dir;
    const std::string log = dir.file("q.log");
    const std::string base = dir.file("qvc");  // the command interface's paths (ProgramEnvironment)
    const std::vector<std::string> nodes = {base, base + "_response", base + "_ipc"};
    ChildProcess client;
    ASSERT_TRUE(client.start(testsupport::programPath("Quorvane"),
                             {c.desktop ? "-g" : "-n", "-e", "-c", dir.file("qvui.ini"), "-l", log},
                             testsupport::ProgramEnvironment(dir, display ? display->display() : "").values()));
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return testsupport::readFile(log).find("IPC available at") != std::string::npos; }, 60s))
        << testsupport::readFile(log) << client.stderrText();
    for (const std::string& node : nodes) ASSERT_TRUE(exists(node)) << node;

    client.signal(c.number);
    EXPECT_EQ(client.wait(30s), 0) << client.stderrText();
    const std::string logText = testsupport::readFile(log);
    EXPECT_NE(logText.find(std::string("Caught ") + c.caught + ", shutting down client"), std::string::npos) << logText;
    for (const std::string& node : nodes) EXPECT_FALSE(exists(node)) << node << " was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ProgramEndSignals,
    ::testing::Values(EndSignal{"ServiceSigint", SIGINT, "SIGINT", false},
                      EndSignal{"ServiceSighup", SIGHUP, "SIGHUP", false},
                      EndSignal{"ServiceSigterm", SIGTERM, "SIGTERM", false},
                      EndSignal{"DesktopSigint", SIGINT, "SIGINT", true},
                      EndSignal{"DesktopSighup", SIGHUP, "SIGHUP", true}),
    [](const ::testing::TestParamInfo<EndSignal>& info) { return std::string(info.param.name); });

namespace {
struct RefusalSignal {
    const char* name;
    int number;
    const char* caught;
};
void PrintTo(const RefusalSignal& c, std::ostream* out) { *out << c.name; }
constexpr uid_t kOwner = 65533;  // a client owner who is not root
}  // namespace

class ProgramRefusedStartSignals : public ::testing::TestWithParam<RefusalSignal> {};

// A desktop client of a user who is not root, beside root's socket directory, does not start: its box says why
// with the error icon, and each of the signals that end the program ends it (status 1: it did not start).
TEST_P(ProgramRefusedStartSignals, TheRefusalBoxShowsAnErrorAndTheSignalEndsIt) {
    const RefusalSignal& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant root's directory and run a second user";
    testsupport::XvfbServer display;
    if (display.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);  // like /tmp: every user may create nodes here
    const std::string base = dir.file("qvc");
    ASSERT_EQ(::mkdir((base + "_ipc").c_str(), 0755), 0);  // root's, left behind by a root client
    const std::string own = dir.file("own");
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
    ASSERT_EQ(::chown(own.c_str(), kOwner, kOwner), 0);
    std::map<std::string, std::string> env = testsupport::ProgramEnvironment(dir, display.display()).values();
    env["HOME"] = own;
    const std::string log = own + "/qv.log";
    ChildProcess client;
    ASSERT_TRUE(client.start("/usr/bin/setpriv",
                             {"--reuid=" + std::to_string(kOwner), "--regid=" + std::to_string(kOwner),
                              "--clear-groups", testsupport::programPath("Quorvane"), "-e", "-c", own + "/qv.ini",
                              "-l", log},
                             env));
    const std::string box = display.waitWindow("^Quorvane Client$", 60s);
    ASSERT_FALSE(box.empty()) << client.stderrText() << testsupport::readFile(log);
    display.settle();
    EXPECT_TRUE(display.screenshot(testsupport::screenshotPath(std::string("refused-start-box-") + c.name)));
    const std::string said = testsupport::readFile(log);
    EXPECT_NE(said.find("is a directory of user root (uid 0), which this user cannot remove"), std::string::npos)
        << said;

    client.signal(c.number);
    EXPECT_EQ(client.wait(30s), 1) << client.stderrText();
    const std::string logText = testsupport::readFile(log);
    EXPECT_NE(logText.find(std::string("Caught ") + c.caught + ", shutting down client"), std::string::npos) << logText;
    EXPECT_TRUE(display.windows("^Quorvane Client$").empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramRefusedStartSignals,
                         ::testing::Values(RefusalSignal{"Sigterm", SIGTERM, "SIGTERM"},
                                           RefusalSignal{"Sigint", SIGINT, "SIGINT"},
                                           RefusalSignal{"Sighup", SIGHUP, "SIGHUP"}),
                         [](const ::testing::TestParamInfo<RefusalSignal>& info) { return std::string(info.param.name); });
