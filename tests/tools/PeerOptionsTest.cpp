// The test peers as a new user meets them: each answers --help with its whole option table (every option
// the user's documents name with it is there, and an option that is not there is refused with a pointer to --help), the
// test server takes its options in any order and names itself as told, and the stand-in driver serves the
// client's socket without being asked to and without a standard input.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <set>
#include <sstream>

#include "support/ChildProcess.h"
#include "support/PeerProcess.h"
#include "support/TestServerProcess.h"

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::programPath;

namespace {
// The user's documents: README and the pages it links for the rest.
std::string userDocuments() {
    std::string text;
    for (const char* page : {"/README.md", "/doc/FEATURES.md", "/doc/DEPARTURES.md", "/tools/README.md"})
        text += testsupport::readFile(std::string(QV_SOURCE_DIR) + page) + "\n";
    return text;
}

// The options the user's documents write right after `peer` (in one code span, or on one line of a code block).
std::set<std::string> readmeOptionsOf(const std::string& peer) {
    const std::string readme = userDocuments();
    std::set<std::string> options;
    const std::regex option(R"((?:^|\s)(--[a-z0-9][a-z0-9-]*))");
    for (size_t at = readme.find(peer); at != std::string::npos; at = readme.find(peer, at + 1)) {
        const size_t end = readme.find_first_of("`\n", at);
        const std::string words = readme.substr(at + peer.size(), end - at - peer.size());
        for (std::sregex_iterator it(words.begin(), words.end(), option), last; it != last; ++it)
            options.insert((*it)[1]);
    }
    return options;
}

struct Peer {
    const char* name;
    bool refusesUnknownOptions;  // the test host takes a library and steps, not options
};
void PrintTo(const Peer& c, std::ostream* out) { *out << c.name; }

class PeerHelp : public ::testing::TestWithParam<Peer> {};
}  // namespace

TEST_P(PeerHelp, ListsEveryOptionItTakes) {
    const Peer& peer = GetParam();
    for (const char* help : {"--help", "-h"}) {
        ChildProcess child;
        ASSERT_EQ(child.run(programPath(std::string("tools/") + peer.name), {help}), 0) << child.stderrText();
        const std::string text = child.stdoutText();
        EXPECT_EQ(text.rfind(std::string("usage: ") + peer.name + " ", 0), 0u) << text;
        for (const std::string& option : readmeOptionsOf(peer.name))
            EXPECT_NE(text.find("  " + option + " "), std::string::npos)
                << option << " (a user document uses it) is not in the help of " << peer.name << ":\n" << text;
    }
    if (!peer.refusesUnknownOptions) return;
    ChildProcess refused;
    EXPECT_EQ(refused.run(programPath(std::string("tools/") + peer.name), {"--no-such-option"}), 2);
    EXPECT_NE(refused.stderrText().find("--no-such-option"), std::string::npos) << refused.stderrText();
    EXPECT_NE(refused.stderrText().find("--help"), std::string::npos) << refused.stderrText();
}

INSTANTIATE_TEST_SUITE_P(, PeerHelp,
                         ::testing::Values(Peer{"qv-test-server", true}, Peer{"qvhcd-sim", true},
                                           Peer{"qv-test-rendezvous", true}, Peer{"qv-test-flood", true},
                                           Peer{"fake-logind", true}, Peer{"qv-admin-doc", true},
                                           Peer{"qv-test-tray", true}, Peer{"qv-test-host", false},
                                           Peer{"qv-script", false}),
                         [](const ::testing::TestParamInfo<Peer>& info) {
                             return std::regex_replace(info.param.name, std::regex("-"), "_");
                         });

// Every peer of the build is in the table of PeerHelp above.
TEST(PeerTable, EveryPeerOfTheBuildIsChecked) {
    ChildProcess list;
    ASSERT_EQ(list.run("/bin/sh", {"-c", "cd '" QV_BUILD_DIR "/tools' && ls"}), 0);
    std::istringstream names(list.stdoutText());
    std::set<std::string> built;
    for (std::string name; std::getline(names, name);) built.insert(name);
    std::set<std::string> checked = {"qv-test-server", "qvhcd-sim",    "qv-test-rendezvous", "qv-test-flood",
                                     "fake-logind",    "qv-admin-doc", "qv-test-tray",       "qv-test-host",
                                     "qv-script"};
    EXPECT_EQ(built, checked);
}

// A device's answers (its password, its bind and unbind results) may come before the device on the line;
// one that names no device of the line is refused.
TEST(TestServerOptions, PerDeviceAnswersComeInAnyOrder) {
    TestServerProcess server;
    ASSERT_TRUE(server.start({"--password", "9:0123456789abcdef0123456789abcdef", "--bind-result", "9:-4",
                              "--unbind-result", "9:2", "--device-ext", "address=9,vid=1,pid=2,product=Stick"}));

    ChildProcess refused;
    EXPECT_EQ(refused.run(programPath("tools/qv-test-server"),
                          {"--port", "0", "--password", "8:0123", "--device-ext", "address=9,vid=1,pid=2"}),
              2);
    EXPECT_NE(refused.stderrText().find("--password 8:0123 names no device"), std::string::npos)
        << refused.stderrText();
}

namespace {
// Connects to the stand-in driver's socket and makes its open call (selector 0); true when it answered.
bool driverAnswersOpen(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const unsigned char call[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    unsigned char status[4];
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    ::send(fd, call, sizeof call, MSG_NOSIGNAL) == ssize_t(sizeof call) &&
                    ::recv(fd, status, sizeof status, MSG_WAITALL) == ssize_t(sizeof status);
    ::close(fd);
    return ok;
}
}  // namespace

// Started as the desktop trial starts it: no options (the socket from QV_DRIVER_SOCKET, as the client takes
// it) and nothing on its standard input; it serves until a signal ends it, which takes its socket along.
TEST(StandInDriver, ServesTheClientsSocketWithoutOptionsOrInput) {
    testsupport::TempDir dir;
    const std::string socket = dir.file("drv.sock");
    testsupport::PeerProcess driver;
    ASSERT_TRUE(driver.startProgram({"env", "QV_DRIVER_SOCKET=" + socket, "/bin/sh", "-c",
                                     "exec " + programPath("tools/qvhcd-sim") + " </dev/null"},
                                    "READY " + socket));
    ASSERT_TRUE(driver.waitForLine("INPUT-ENDED")) << "the end of its input was not reached";
    EXPECT_TRUE(driverAnswersOpen(socket)) << "no driver behind the socket after its input ended";
    driver.signal(SIGTERM);
    EXPECT_TRUE(testsupport::waitFor([&] { return ::access(socket.c_str(), F_OK) != 0; }, 10s))
        << "the socket outlived the driver";
}
