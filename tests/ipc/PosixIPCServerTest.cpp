/*
 * Drives PosixIPCServer with raw bytes through RawEndpoint and checks its wire formats, size and
 * connection limits, the isolation of connections from each other, endpoint modes, its handling of
 * nodes found at endpoint paths, sealed pipe answers and shutdown. startServer applies the
 * fixture's paths before it builds the server. viaPipe and viaSocket run each exchange through
 * runOffMainThread so the main thread keeps dispatching the events the server answers from. The
 * expected pipe answers end in 0x01, while socket requests end in 0x04 and their answers carry no
 * terminator.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "entry/AnswerSeal.h"
#include "entry/PipeKeyFile.h"
#include "ipc/IpcTestPaths.h"
#include "ipc/OffMainThread.h"
#include "ipc/PosixIPCServer.h"
#include "support/ChildProcess.h"
#include "support/RawEndpoint.h"
#include "support/WxTestApp.h"

using namespace std::chrono_literals;

namespace {
// lstat, so a symlink counts as existing even when its target is missing, and it is not followed.
bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

mode_t modeOf(const std::string& path) {
    struct stat st;
    // Returns 0 for a missing path; the mask keeps the permission, setuid, setgid and sticky bits
    // and drops the file type.
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

const std::string kNonAscii = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9F\x94\x8C";  // "Grüße ✓ 🔌"

class PosixIPCServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ensureApp();
        testsupport::pumpPending();
    }
    void TearDown() override {
        if (server) server->shutdown();
    }
    // isService is passed straight to the server; only the first test sets it, and there IS
    // SERVICE answers TRUE.
    void startServer(bool isService = false) {
        paths.apply();
        server = std::make_unique<PosixIPCServer>(nullptr, isService);
        ASSERT_TRUE(server->start());
    }
    std::string viaPipe(const std::string& request) {
        return runOffMainThread([this, request] { return RawEndpoint::pipeExchange(paths.request, paths.response, request); });
    }
    std::string viaSocket(const std::string& bytes) {
        return runOffMainThread([this, bytes] { return RawEndpoint::socketExchange(paths.socket, bytes); });
    }

    IpcTestPaths paths;
    std::unique_ptr<PosixIPCServer> server;
};
}  // namespace

// Each case pairs the raw bytes sent with the exact bytes that come back.
TEST_F(PosixIPCServerTest, PipeAndSocketCarryRequestsAndAnswersInTheirWireFormats) {
    startServer(true);
    struct Case {
        const char* name;
        bool socket;
        std::string sent;
        std::string answer;
    };
    const std::string unknownNonAscii = "ERROR: Unknown IPC request \"" + kNonAscii + "\"";
    // For example, "VERSION\nEXIT\n" on the pipe gets only the VERSION answer, and socket bytes
    // after 0x04 do not change the answer.
    const Case cases[] = {
        {"pipe answer ends with 0x01", false, "VERSION", "5.4.7\x01"},
        {"pipe request with newline", false, "is service\n", "TRUE\x01"},
        {"pipe keeps only the first line", false, "VERSION\nEXIT\n", "5.4.7\x01"},
        {"pipe non-ASCII", false, kNonAscii, unknownNonAscii + "\x01"},
        {"socket request ended by 0x04", true, "VERSION\x04", "5.4.7"},
        {"socket bytes after 0x04 ignored", true, "IS SERVICE\x04garbage", "TRUE"},
        {"socket non-ASCII", true, kNonAscii + "\x04", unknownNonAscii},
        {"socket empty request", true, "\x04", "ERROR: Unknown IPC request \"\""},
        {"socket invalid UTF-8", true, "\xFF\xFE\x04", "ERROR: request is not UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.socket ? viaSocket(c.sent) : viaPipe(c.sent), c.answer);
    }
}

// HELP over both transports: the pipe answer equals the socket answer plus 0x01.
TEST_F(PosixIPCServerTest, LongAnswersAreTheSameOnBothEndpoints) {
    startServer();
    std::string pipeHelp = viaPipe("HELP");
    std::string socketHelp = viaSocket("HELP\x04");
    ASSERT_GT(socketHelp.size(), 512u);
    EXPECT_EQ(pipeHelp, socketHelp + "\x01");
}

// One connection sends part of a request and closes; another sends part and waits. A third request
// must be answered in the meantime, the waiting one must finish correctly, and the pipe must still
// work.
TEST_F(PosixIPCServerTest, HalfSentSocketRequestsDoNotDisturbOthers) {
    startServer();
    int abandoned = RawEndpoint::socketConnect(paths.socket);
    ASSERT_GE(abandoned, 0);
    ::send(abandoned, "EXI", 3, MSG_NOSIGNAL);
    ::close(abandoned);
    int slow = RawEndpoint::socketConnect(paths.socket);
    ASSERT_GE(slow, 0);
    ::send(slow, "VERS", 4, MSG_NOSIGNAL);
    EXPECT_EQ(viaSocket("IS SERVICE\x04"), "FALSE");  // answered while `slow` is unfinished
    // Runs off the main thread so the server can answer. It reads until the server closes the
    // connection (recv returns 0) or 5 s pass with no data.
    std::string rest = runOffMainThread([slow] {
        ::send(slow, "ION\x04", 4, MSG_NOSIGNAL);
        std::string answer;
        char buffer[64];
        pollfd p{slow, POLLIN, 0};
        while (::poll(&p, 1, 5000) > 0) {
            ssize_t n = ::recv(slow, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            answer.append(buffer, static_cast<size_t>(n));
        }
        ::close(slow);
        return answer;
    });
    EXPECT_EQ(rest, "5.4.7");
    EXPECT_EQ(viaPipe("VERSION"), "5.4.7\x01");
}

// A socket request longer than maxRequestBytes is closed without an answer. A pipe request over
// the limit is cut and answered: maxRequestBytes plus 1000 'Y's comes back echoed as exactly
// maxRequestBytes 'Y's. The last two exchanges show that the server still serves both transports
// afterwards.
TEST_F(PosixIPCServerTest, OverlongRequestsAreCutOrRefused) {
    startServer();
    std::string longSocket(PosixIPCServer::maxRequestBytes + 10, 'X');
    EXPECT_EQ(viaSocket(longSocket + "\x04"), "");  // closed without an answer
    std::string longPipe(PosixIPCServer::maxRequestBytes + 1000, 'Y');
    std::string answer = viaPipe(longPipe);
    std::string expected =
        "ERROR: Unknown IPC request \"" + std::string(PosixIPCServer::maxRequestBytes, 'Y') + "\"\x01";
    // Comparing sizes first gives a short failure message when the two strings differ in length.
    EXPECT_EQ(answer.size(), expected.size());
    EXPECT_EQ(answer, expected);
    EXPECT_EQ(viaSocket("VERSION\x04"), "5.4.7");
    EXPECT_EQ(viaPipe("VERSION"), "5.4.7\x01");
}

// Holds reservedSocketConnections idle connections and expects one more to get the busy message.
// pumpUntil retries until the server has taken in the idle connections. Once they are closed,
// normal answers must come back.
TEST_F(PosixIPCServerTest, ConnectionsBeyondTheCapAreClosed) {
    startServer();
    std::vector<int> idle;  // this process's user is the server's own: it has the places kept for it
    for (int i = 0; i < PosixIPCServer::reservedSocketConnections; ++i)
        idle.push_back(RawEndpoint::socketConnect(paths.socket));
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        // the extra connection is refused once all of those are taken
        return viaSocket("VERSION\x04") == "ERROR: too many local connections are open; try again later";
    }));
    for (int fd : idle) ::close(fd);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return viaSocket("VERSION\x04") == "5.4.7"; }));
}

// The server writes a 0600 key file into the socket directory, and PipeKeyFile::find reads it for
// this user. Each sealed request is opened with that key, the nonce and the command. A plain
// request still gets a plain answer, and shutdown deletes the key file.
TEST_F(PosixIPCServerTest, ASealedPipeRequestIsAnsweredUnderItsSealAndAPlainOnePlainly) {
    startServer();
    const std::string keyPath = paths.socketDir + "/pipes.key";
    EXPECT_EQ(modeOf(keyPath), 0600u);
    AnswerSeal::Key key;
    std::string why;
    ASSERT_EQ(PipeKeyFile::find(paths.socketDir, ::geteuid(), &key, &why), PipeKeyFile::Found::Key) << why;
    struct Case {
        const char* name;
        std::string before;  // bytes another sender left in the pipe, read with the request
        std::string command;
        std::string answer;
    };
    const Case cases[] = {
        {"alone", "", "VERSION", "5.4.7"},
        {"after another sender's unfinished bytes", "ZZZ", "IS SERVICE", "FALSE"},
        {"an unknown command", "", "NOPE", "ERROR: Unknown IPC request \"NOPE\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string nonce = AnswerSeal::newNonce();
        // The before bytes reach the server in the same read as the sealed request, so it must
        // still find the request after them.
        std::string bytes = viaPipe(c.before + AnswerSeal::sealedRequest(nonce, c.command) + "\n");
        ASSERT_FALSE(bytes.empty());
        ASSERT_EQ(bytes.back(), '\x01');
        bytes.pop_back();
        std::string answer;
        // The trailing 0x01 has already been removed; what remains must open under this nonce and
        // command.
        EXPECT_TRUE(AnswerSeal::openAnswer(key, nonce, c.command, bytes, &answer)) << bytes;
        EXPECT_EQ(answer, c.answer);
    }
    EXPECT_EQ(viaPipe("VERSION"), "5.4.7\x01");
    server->shutdown();
    EXPECT_FALSE(exists(keyPath));
}

// Even under umask 022, which would clear write bits, the pipes and socket must be 0666 and the
// directory 0755. Reading the umask back checks that the server restored it. Shutdown must remove
// all four paths.
TEST_F(PosixIPCServerTest, CreatesEndpointsForEveryUserAndRemovesThemAtShutdown) {
    mode_t previous = ::umask(022);
    startServer();
    // umask returns the previous mask, so setting it again reads the value left after start.
    EXPECT_EQ(::umask(022), 022) << "the process umask stays as it was";
    ::umask(previous);
    EXPECT_EQ(modeOf(paths.request), 0666u);
    EXPECT_EQ(modeOf(paths.response), 0666u);
    EXPECT_EQ(modeOf(paths.socket), 0666u);
    EXPECT_EQ(modeOf(paths.socketDir), 0755u);
    server->shutdown();
    for (const std::string& path : {paths.request, paths.response, paths.socket, paths.socketDir})
        EXPECT_FALSE(exists(path)) << path;
}

// Pipes left at mode 0600 are reused and made 0666. A socket file whose socket was bound and then
// closed has no listener and must be replaced.
TEST_F(PosixIPCServerTest, ReusesLeftoverPipesAndReplacesALeftoverSocket) {
    ASSERT_EQ(::mkfifo(paths.request.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(paths.response.c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(paths.socketDir.c_str(), 0700), 0);
    int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, paths.socket.c_str(), sizeof address.sun_path - 1);
    // bind creates the socket file; the close below leaves that file with nothing listening on it.
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    startServer();
    EXPECT_EQ(modeOf(paths.request), 0666u);
    EXPECT_EQ(viaPipe("VERSION"), "5.4.7\x01");
    EXPECT_EQ(viaSocket("VERSION\x04"), "5.4.7");
}

// For each node placed at the request path, the server must still start with a real pipe of its
// own there, and any link target must keep the same mode and inode. That shows the server neither
// wrote through the link nor replaced its target.
TEST_F(PosixIPCServerTest, ReplacesUnsafeNodesAtTheRequestPipePathWithoutFollowingThem) {
    struct Case {
        const char* name;
        void (*plant)(const IpcTestPaths&);
    };
    const Case cases[] = {
        {"symlink to a file", [](const IpcTestPaths& p) {
             std::ofstream(p.dir + "/target") << "keep";
             ASSERT_EQ(::symlink((p.dir + "/target").c_str(), p.request.c_str()), 0);
         }},
        {"dangling symlink", [](const IpcTestPaths& p) {
             ASSERT_EQ(::symlink((p.dir + "/target").c_str(), p.request.c_str()), 0);
         }},
        {"symlink to a named pipe", [](const IpcTestPaths& p) {
             ASSERT_EQ(::mkfifo((p.dir + "/target").c_str(), 0600), 0);
             ASSERT_EQ(::symlink((p.dir + "/target").c_str(), p.request.c_str()), 0);
         }},
        {"regular file", [](const IpcTestPaths& p) { std::ofstream(p.request) << "keep"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IpcTestPaths local;
        c.plant(local);
        struct stat before {};
        bool hadTarget = ::lstat((local.dir + "/target").c_str(), &before) == 0;
        // A separate server for each case, so the fixture's server is not involved. wxLogNull
        // suppresses wx log output while it is in scope.
        PosixIPCServer replacing(nullptr, false);
        wxLogNull quiet;
        EXPECT_TRUE(replacing.start());
        struct stat now {};
        ASSERT_EQ(::lstat(local.request.c_str(), &now), 0);
        EXPECT_TRUE(S_ISFIFO(now.st_mode)) << "its own named pipe";
        replacing.shutdown();
        struct stat after {};
        // Whether the target exists must not change: the dangling link's target stays missing.
        EXPECT_EQ(::lstat((local.dir + "/target").c_str(), &after) == 0, hadTarget);
        if (hadTarget) {
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
        paths.apply();
    }
}

// The socket directory path is a symlink to another directory. The server must serve from a
// directory of its own and create no socket inside the link's target.
TEST_F(PosixIPCServerTest, AnUnsafeSocketDirectoryIsReplaced) {
    ASSERT_EQ(::mkdir((paths.dir + "/elsewhere").c_str(), 0700), 0);
    ASSERT_EQ(::symlink((paths.dir + "/elsewhere").c_str(), paths.socketDir.c_str()), 0);
    wxLogNull quiet;
    startServer();
    EXPECT_EQ(viaSocket("VERSION\x04"), "5.4.7");
    EXPECT_FALSE(exists(paths.dir + "/elsewhere/socket"));
    EXPECT_EQ(viaPipe("VERSION"), "5.4.7\x01");
}

// Both requests are sent from plain threads while nothing dispatches events. waitFor polls until
// the server holds both, and shutdown must then answer each with an error in under 3 s.
// pumpPending clears whatever events the server left queued.
TEST_F(PosixIPCServerTest, PendingRequestsAreAnsweredAtShutdown) {
    startServer();
    auto socketAnswer = std::async(std::launch::async, [this] { return RawEndpoint::socketExchange(paths.socket, "VERSION\x04"); });
    auto pipeAnswer = std::async(std::launch::async, [this] { return RawEndpoint::pipeExchange(paths.request, paths.response, "VERSION"); });
    // Nobody dispatches events: both requests stay pending until the shutdown.
    ASSERT_TRUE(testsupport::waitFor([this] { return server->pendingRequests() == 2; }, 20s));
    auto started = std::chrono::steady_clock::now();
    server->shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_EQ(socketAnswer.get(), "ERROR: shutting down");
    EXPECT_EQ(pipeAnswer.get(), "ERROR: shutting down\x01");
    testsupport::pumpPending();
}
