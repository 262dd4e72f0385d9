/*
 * Tests PosixIPCClient::issueIPCCommand against a real PosixIPCServer, against bare named pipes,
 * and against FakePipeServer, which answers in pieces, breaks off early or stays silent. send
 * calls the client on the calling thread. ask runs send through runOffMainThread, so the main
 * thread keeps dispatching events while the real server answers. The client's choice between pipes
 * and local socket is static state shared by all tests, so the fixture sets it back to pipes both
 * before and after each test.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ipc/IpcTestPaths.h"
#include "ipc/OffMainThread.h"
#include "ipc/PosixIPCClient.h"
#include "ipc/PosixIPCServer.h"
#include "support/WxTestApp.h"

using namespace std::chrono_literals;

namespace {
// One client call: ok is its return value, and answer and error are its two out-parameters.
struct Result {
    bool ok;
    wxString answer;
    wxString error;
};

Result send(const wxString& command) {
    // answer starts as "unchanged" so a test can see whether a failed call left it untouched, as
    // ReportsWhyNoInstanceAnswered checks.
    Result result{false, "unchanged", ""};
    result.ok = PosixIPCClient::issueIPCCommand(command, result.answer, result.error);
    return result;
}

// A misbehaving pipe server: reads one request and then does what `respond` says with the response pipe.
class FakePipeServer {
public:
    // Makes both pipes, ignoring mkfifo errors so pipes that already exist are reused. Its thread
    // collects request bytes until read returns 0 (the writer closed) or 5 s pass with nothing to
    // read, and then hands the response path to respond. The collected request is not used.
    FakePipeServer(const IpcTestPaths& paths, std::function<void(const std::string&)> respond) : paths_(paths) {
        ::mkfifo(paths.request.c_str(), 0600);
        ::mkfifo(paths.response.c_str(), 0600);
        // Without O_NONBLOCK, opening a pipe for reading waits for a writer, and the test could
        // then never reach send.
        reader_ = ::open(paths.request.c_str(), O_RDONLY | O_NONBLOCK);
        thread_ = std::thread([this, respond] {
            std::string request;
            char buffer[512];
            pollfd p{reader_, POLLIN, 0};
            while (::poll(&p, 1, 5000) > 0) {
                ssize_t n = ::read(reader_, buffer, sizeof buffer);
                if (n <= 0) break;
                request.append(buffer, static_cast<size_t>(n));
            }
            respond(paths_.response);
        });
    }
    // join comes before close so respond has finished with the pipes; each test keeps the fake in
    // a block around its send so this waits for the whole exchange.
    ~FakePipeServer() {
        thread_.join();
        ::close(reader_);
    }

    // Opens the response pipe for writing once the client reads it (at most 5 s).
    static int openResponse(const std::string& path) {
        // 1000 tries of 5 ms make the 5 s limit. A non-blocking open for writing fails while no
        // reader has the pipe open, so success means the client is now reading.
        for (int i = 0; i < 1000; ++i) {
            int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) return fd;
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }

private:
    // A reference: the IpcTestPaths passed in must outlive the fake, as it does in both tests that
    // use it.
    const IpcTestPaths& paths_;
    int reader_ = -1;
    std::thread thread_;
};

class PosixIPCClientTest : public ::testing::Test {
protected:
    // pumpPending clears events left by earlier tests before this test's paths are applied.
    void SetUp() override {
        testsupport::ensureApp();
        testsupport::pumpPending();
        paths.apply();
        PosixIPCClient::useLocalSocket(false);
    }
    void TearDown() override {
        PosixIPCClient::useLocalSocket(false);
        if (server) server->shutdown();
    }
    void startServer() {
        // Only tests that call startServer get a server; TearDown shuts it down only if one
        // exists.
        server = std::make_unique<PosixIPCServer>(nullptr, false);
        ASSERT_TRUE(server->start());
    }
    Result ask(const wxString& command) {
        // command is captured by value because the lambda runs on another thread.
        return runOffMainThread([command] { return send(command); });
    }

    IpcTestPaths paths;
    std::unique_ptr<PosixIPCServer> server;
};
}  // namespace

// Three ways of failing, in order: nothing exists at the paths, pipes exist but nothing reads
// them, and socket mode with no socket.
TEST_F(PosixIPCClientTest, ReportsWhyNoInstanceAnswered) {
    Result none = send("LIST");
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.error, "An existing client is not running. Start the client first so it can be connected to");
    EXPECT_EQ(none.answer, "unchanged");

    // Pipes without a reader give "No response" rather than "not running".
    ASSERT_EQ(::mkfifo(paths.request.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(paths.response.c_str(), 0600), 0);
    Result leftover = send("LIST");
    EXPECT_FALSE(leftover.ok);
    EXPECT_EQ(leftover.error, "No response from IPC server");

    // TearDown switches back to pipes even if an expectation below fails.
    PosixIPCClient::useLocalSocket(true);
    Result noSocket = send("LIST");
    EXPECT_FALSE(noSocket.ok);
    // No socket: nobody is running, and the connect error follows.
    EXPECT_EQ(noSocket.error.utf8_string(),
              "ERROR: An existing client is not running. Start the client first so it can be connected to "
              "(IPC client AF_UNIX connect error 2 (No such file or directory))");
}

// The same three requests go first over the pipes and then over the socket, all to one server.
TEST_F(PosixIPCClientTest, BothEndpointsCarryShortLongAndNonAsciiText) {
    startServer();
    const wxString nonAscii = wxString::FromUTF8("Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9F\x94\x8C");
    for (bool socket : {false, true}) {
        SCOPED_TRACE(socket ? "socket" : "pipes");
        PosixIPCClient::useLocalSocket(socket);
        Result version = ask("VERSION");
        EXPECT_TRUE(version.ok) << version.error;
        EXPECT_EQ(version.answer, "5.4.7");
        Result unknown = ask(nonAscii);
        // An unknown request is echoed inside the error text, so non-ASCII text is checked in both
        // directions.
        EXPECT_EQ(unknown.answer, "ERROR: Unknown IPC request \"" + nonAscii + "\"");
        Result help = ask("HELP");
        // A long answer: its size and its known final part show that it arrived complete.
        EXPECT_GT(help.answer.size(), 512u);
        EXPECT_TRUE(help.answer.EndsWith("\"USE,QNAP.114\""));
    }
}

// Four senders make five requests each, so 20 answers must match. Odd-numbered senders ask VERSION
// and even ones IS SERVICE, so an answer delivered to the wrong sender fails its match.
TEST_F(PosixIPCClientTest, ConcurrentPipeSendersNeverGetEachOthersAnswers) {
    startServer();
    int good = runOffMainThread([] {
        std::vector<std::future<int>> senders;
        for (int i = 0; i < 4; ++i)
            senders.push_back(std::async(std::launch::async, [i] {
                int matches = 0;
                for (int round = 0; round < 5; ++round) {
                    Result r = send(i % 2 ? "VERSION" : "IS SERVICE");
                    bool match = r.ok && r.answer == (i % 2 ? "5.4.7" : "FALSE");
                    if (!match) ADD_FAILURE() << r.ok << " [" << r.answer << "] " << r.error;
                    matches += match;
                }
                return matches;
            }));
        int total = 0;
        for (auto& sender : senders) total += sender.get();
        return total;
    });
    EXPECT_EQ(good, 20);
}

// A symlink sits at the request path plus ".lock" and points at a path that does not exist. The
// exchange must still succeed and the target must still be missing afterwards.
TEST_F(PosixIPCClientTest, PlantedLinkAtTheLockPathIsNotFollowed) {
    startServer();
    std::string target = paths.dir + "/elsewhere";
    ASSERT_EQ(::symlink(target.c_str(), (paths.request + ".lock").c_str()), 0);
    Result version = ask("VERSION");
    EXPECT_TRUE(version.ok);
    EXPECT_EQ(version.answer, "5.4.7");
    struct stat st;
    EXPECT_NE(::lstat(target.c_str(), &st), 0) << "the link target was not created";
}

// Each case gets its own paths and fake server. The pieces are written 20 ms apart so the client
// sees them as separate reads.
TEST_F(PosixIPCClientTest, ReadsAnswersHoweverTheServerWritesThem) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;  // written with pauses; the response pipe is then closed
        bool ok;
        const char* answerOrError;
    };
    const Case cases[] = {
        {"empty answer", {"\x01"}, true, ""},
        {"multi-byte character split across writes", {"Gr\xC3", "\xBC\xC3\x9F" "e\x01"}, true, "Gr\xC3\xBC\xC3\x9F" "e"},
        {"closed before the terminator", {"partial"}, false, "Error, IPC pipe was broken before finishing read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IpcTestPaths local;
        Result result;
        {
            FakePipeServer fake(local, [&c](const std::string& response) {
                int fd = FakePipeServer::openResponse(response);
                for (const std::string& piece : c.pieces) {
                    (void)!::write(fd, piece.data(), piece.size());
                    std::this_thread::sleep_for(20ms);
                }
                ::close(fd);
            });
            // The block ends only after the fake's thread has joined, so result is checked once
            // the exchange is complete.
            result = send("VERSION");
        }
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(c.ok ? result.answer : result.error, wxString::FromUTF8(c.answerOrError));
    }
}

// The silent fake reads the request and never opens the response pipe. The time window checks that
// the client gave up on its own, after at least 3.9 s and before 6 s.
TEST_F(PosixIPCClientTest, GivesUpOnAServerThatNeverAnswers) {
    Result result;
    {
        // 4500 ms is longer than the client's wait, so the client times out first; the destructor
        // then waits for the sleep to end.
        FakePipeServer silent(paths, [](const std::string&) { std::this_thread::sleep_for(4500ms); });
        auto started = std::chrono::steady_clock::now();
        result = send("VERSION");
        auto took = std::chrono::steady_clock::now() - started;
        EXPECT_GE(took, 3900ms);
        EXPECT_LT(took, 6s);
    }
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "IPC client timeout waiting for server...");
}
