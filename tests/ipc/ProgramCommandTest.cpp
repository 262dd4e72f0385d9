// The program itself as a process: "Quorvane -t <command>" against a running "Quorvane -n", each test
// with its own endpoint paths (QV_IPC_PATH), configuration and log.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/RawEndpoint.h"
#include "support/ScriptedPipeServer.h"
#include "support/ServiceProgramTest.h"
#include "support/ChildProcess.h"

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::programPath;
using testsupport::readFile;
using testsupport::TempDir;

namespace {
// The refusal the sender prints when it finds no service endpoint at all; the first test looks for
// it as a substring of stderr.
const std::string kNotRunning = "An existing client is not running. Start the client first so it can be connected to";

// Adds the reply pipe and socket paths, both derived from base(), which is the request pipe path
// the test's QV_IPC_PATH sets.
class ProgramCommandTest : public ServiceProgramTest {
protected:
    // Reply pipe: the request pipe path with "_response" appended.
    std::string response() const { return base() + "_response"; }
    // The socket lives in a "<base>_ipc" directory; the exit test checks that the socket and that
    // directory are both removed.
    std::string socket() const { return base() + "_ipc/socket"; }
};

}  // namespace

// With no endpoints the sender exits 2 with kNotRunning; with leftover FIFOs and nothing reading
// them it finds pipes, so it does not say "not running", but it still exits 2 with a different
// message.
TEST_F(ProgramCommandTest, WithoutARunningClientTheSenderSaysWhyAndExits2) {
    Sent none = sendCommand("LIST");
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find(kNotRunning), std::string::npos) << none.err;

    // FIFOs with no service behind them, as a crashed service might leave.
    ASSERT_EQ(::mkfifo(base().c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(response().c_str(), 0600), 0);
    Sent leftover = sendCommand("LIST");
    EXPECT_EQ(leftover.status, 2);
    EXPECT_NE(leftover.err.find("No response from IPC server"), std::string::npos) << leftover.err;
}

// Both ways "-t" can take print and exit alike: a plain command, which the executable sends itself, and
// one it leaves to the whole program.
namespace {
// One scripted answer, the exit status the sender must return for it, and what it must print on
// stderr.
struct AnswerCase {
    const char* name;
    const char* answer;
    int status;
    // Null means the answer itself is expected on stderr, followed by one line end.
    const char* printed = nullptr;  // when not the answer itself
};
// Makes gtest print a case by its name field instead of its raw bytes.
void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class ProgramCommandExitStatusTest : public ProgramCommandTest, public ::testing::WithParamInterface<AnswerCase> {};
}  // namespace

TEST_P(ProgramCommandExitStatusTest, ExitStatusFollowsTheAnswer) {
    const AnswerCase& c = GetParam();
    // Each answer is tried with both commands, which the comment above pairs with the two ways
    // "-t" sends. Both must give the same status and output.
    for (const char* command : {"USE,1", "NO SUCH COMMAND,1"}) {
        SCOPED_TRACE(std::string(c.answer) + " for " + command);
        TempDir local;
        // A fresh directory each round, so the scripted server's pipes never meet the previous
        // round's.
        std::string base = local.file("qvc");
        // The scripted server replies c.answer to whatever arrives on the pipes at base.
        ScriptedPipeServer server(base, base + "_response", c.answer);
        ChildProcess sender;
        auto environment = env();
        environment["QV_IPC_PATH"] = base;
        EXPECT_EQ(sender.run(programPath("Quorvane"), {"-t", command}, environment, 20s), c.status);
        // Stderr is printed (or else the answer) plus one line end. So "5.4.7\n" is printed once,
        // not doubled, and the bytes of the NotUtf8 case are dropped, leaving only "\n".
        EXPECT_EQ(sender.stderrText(), std::string(c.printed ? c.printed : c.answer) + "\n");
    }
}

// The cases trace the status rule: "OK" gives 0 and text starting "FAILED" gives 1. Text starting
// "ERROR" gives 2. Anything else, including lowercase "failed" and the empty answer, gives 0.
INSTANTIATE_TEST_SUITE_P(
    Answers, ProgramCommandExitStatusTest,
    ::testing::Values(AnswerCase{"Ok", "OK", 0}, AnswerCase{"Failed", "FAILED", 1},
                      AnswerCase{"FailedWithReason", "FAILED to bind", 1},
                      AnswerCase{"Error", "ERROR: Invalid address", 2}, AnswerCase{"LowerCaseFailed", "failed", 0},
                      AnswerCase{"Empty", "", 0}, AnswerCase{"EndingInALineEnd", "5.4.7\n", 0, "5.4.7"},
                      AnswerCase{"Utf8", "Gr\xC3\xBC\xC3\x9F", 0}, AnswerCase{"NotUtf8", "\xFF\xFE", 0, ""}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// The executable alone answers plain commands; everything else needs the program library beside it, which
// is never looked for on a search path.
TEST_F(ProgramCommandTest, PlainCommandsNeedOnlyTheExecutable) {
    // A serving service gives the plain command below something to answer.
    ASSERT_TRUE(service.startServing()) << service.diagnostics();
    TempDir alone;
    const std::string program = alone.file("Quorvane");
    {
        // Copies the executable alone into an empty directory, so the program library is not
        // beside it.
        std::ifstream in(programPath("Quorvane"), std::ios::binary);
        std::ofstream out(program, std::ios::binary);
        out << in.rdbuf();
    }
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    auto environment = env();
    // Points the library search path at the directory where the library does exist. The refusals
    // below show it still is not found that way.
    environment["LD_LIBRARY_PATH"] = testsupport::programPath("");

    ChildProcess plain;
    // VERSION is answered with no library at all.
    EXPECT_EQ(plain.run(program, {"-t", "VERSION"}, environment, 20s), 0);
    EXPECT_EQ(plain.stderrText(), "5.4.7\n");
    // A command left to the whole program, help, and VERSION with "-r" all need the library. Each
    // must exit 1 naming the library path beside the copy.
    for (const std::vector<std::string>& line :
         {std::vector<std::string>{"-t", "CONFIG_READ_STRING,/Test/Value"}, {"-h"}, {"-t", "VERSION", "-r", "x"}}) {
        SCOPED_TRACE(line.front() + " " + line.back());
        ChildProcess other;
        EXPECT_EQ(other.run(program, line, environment, 20s), 1);
        EXPECT_NE(other.stderrText().find("Cannot load " + alone.file("libQuorvaneProgram.so")), std::string::npos)
            << other.stderrText();
    }
    // The service was untouched by the failed runs and still stops with status 0.
    EXPECT_EQ(service.stop(), 0) << service.diagnostics();
}

TEST_F(ProgramCommandTest, RunningServiceAnswersOnEveryEndpointAndEndsOnExit) {
    ASSERT_TRUE(service.startServing()) << service.diagnostics();

    struct Case {
        std::string command;
        int status;
        std::string answer;
    };
    // A non-ASCII command; the unknown-request error must echo its bytes unchanged.
    const std::string nonAscii = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93";
    // Command words match in any case ("is service"). An unknown command comes back whole and
    // quoted in the error, with status 2.
    const Case cases[] = {
        {"VERSION", 0, "5.4.7"},
        {"IS SERVICE", 0, "TRUE"},
        {"is service", 0, "TRUE"},
        {"NO SUCH COMMAND,1", 2, "ERROR: Unknown IPC request \"NO SUCH COMMAND,1\""},
        {nonAscii, 2, "ERROR: Unknown IPC request \"" + nonAscii + "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Sent sent = sendCommand(c.command);
        EXPECT_EQ(sent.status, c.status);
        EXPECT_EQ(sent.err, c.answer + "\n");
    }

    std::string answerFile = dir.file("answer.txt");
    // With "-r" the answer and its line end go to the file, and nothing goes to stderr.
    Sent redirected = sendCommand("VERSION", {"-r", answerFile});
    EXPECT_EQ(redirected.status, 0);
    EXPECT_EQ(redirected.err, "");
    EXPECT_EQ(readFile(answerFile), "5.4.7\n");

    // The wire formats, byte for byte.
    EXPECT_EQ(RawEndpoint::pipeExchange(base(), response(), "VERSION"), "5.4.7\x01");
    // As for VERSION above, a pipe reply is its text followed by a 0x01 byte. The non-ASCII
    // request comes back byte for byte.
    EXPECT_EQ(RawEndpoint::pipeExchange(base(), response(), nonAscii), "ERROR: Unknown IPC request \"" + nonAscii + "\"\x01");
    // A client that connects, sends a partial "EXI" with no 0x04 end and closes must not stop the
    // service; the exchanges after it still get answers.
    int halfSent = RawEndpoint::socketConnect(socket());
    ASSERT_GE(halfSent, 0);
    ::send(halfSent, "EXI", 3, MSG_NOSIGNAL);
    ::close(halfSent);
    // Socket requests end with 0x04, and socket replies carry no end byte.
    EXPECT_EQ(RawEndpoint::socketExchange(socket(), "IS SERVICE\x04"), "TRUE");
    EXPECT_EQ(RawEndpoint::socketExchange(socket(), nonAscii + "\x04"), "ERROR: Unknown IPC request \"" + nonAscii + "\"");

    // A second service start finds the running one and ends at once: it did not start, status 1.
    testsupport::ServiceProgram second(dir, "second");
    // start() only launches the process; the second instance's own exit status, 1, is what wait
    // returns.
    ASSERT_TRUE(second.start());
    EXPECT_EQ(second.process().wait(20s), 1);
    EXPECT_NE((second.process().stderrText() + second.logText()).find("is already running"), std::string::npos)
        << second.diagnostics();
    EXPECT_TRUE(service.process().running());

    // EXIT is answered "OK" before the service ends with status 0.
    Sent exit = sendCommand("EXIT");
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.err, "OK\n");
    EXPECT_EQ(service.process().wait(15s), 0) << service.diagnostics();
    struct stat st;
    // Every endpoint is gone after exit. lstat is used, so a leftover dangling link would still
    // count as present.
    for (const std::string& path : {base(), response(), socket(), base() + "_ipc"})
        EXPECT_NE(::lstat(path.c_str(), &st), 0) << path << " still exists";
    EXPECT_EQ(sendCommand("VERSION").status, 2);
}

// A symbolic link planted at the request pipe path before the service starts, pointing at a
// regular file.
TEST_F(ProgramCommandTest, PlantedLinkAtTheRequestPipeIsReplacedNotFollowed) {
    std::string target = dir.file("target.txt");
    std::ofstream(target) << "precious";
    ASSERT_EQ(::symlink(target.c_str(), base().c_str()), 0);
    ASSERT_TRUE(service.startServing()) << service.diagnostics();
    EXPECT_TRUE(service.logHas("replaced a symbolic link"));
    EXPECT_EQ(sendCommand("VERSION").err, "5.4.7\n");
    EXPECT_EQ(sendCommand("EXIT").err, "OK\n");
    EXPECT_EQ(service.process().wait(15s), 0);
    struct stat st;
    // lstat on the target itself: it must still be a regular file with its content unchanged, so
    // the service neither followed the link nor wrote through it.
    ASSERT_EQ(::lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(readFile(target), "precious");
}

// The endpoint paths come from QV_IPC_PATH; one too long for them is refused by every mode alike, never
// replaced by the shared default.
TEST_F(ProgramCommandTest, AnEndpointPathTooLongToHonourIsRefusedInEveryMode) {
    TempDir local;
    // Pads the file name with 'p' to fill whatever the directory prefix leaves of 54 characters. A
    // 20-character prefix, for example, gets 34 of them.
    const std::string longest = local.file(std::string(54 - local.file("").size(), 'p'));
    ASSERT_EQ(longest.size(), 54u);
    // 55 characters, the shortest length refused.
    const std::string tooLong = longest + "q";
    auto environment = env();
    environment["QV_IPC_PATH"] = tooLong;
    // The refusal names the length, the limit and the path, and must be identical in every mode.
    const std::string refusal = "ERROR: QV_IPC_PATH is too long (55 characters, at most 54): " + tooLong + "\n";
    const std::vector<std::vector<std::string>> lines = {
        {"-t", "VERSION"},                                                   // sent by the executable itself
        {"-t", "CLEAR LOG"},                                                 // sent by the whole program
        {"-n", "-e", "-c", local.file("q.ini"), "-l", local.file("q.log")},  // the service
        {},                                                                  // the desktop (or its front end)
    };
    for (const std::vector<std::string>& line : lines) {
        SCOPED_TRACE(line.empty() ? std::string("no arguments") : line.front() + " " + line.back());
        ChildProcess program;
        // Every mode, even with no arguments, exits 2 and prints exactly the refusal.
        EXPECT_EQ(program.run(programPath("Quorvane"), line, environment, 20s), 2);
        EXPECT_EQ(program.stderrText(), refusal);
    }
    // No log file means the service mode refused before opening its log.
    EXPECT_NE(::access(local.file("q.log").c_str(), F_OK), 0) << "the service did not start";

    // The longest path that fits serves.
    environment["QV_IPC_PATH"] = longest;
    ChildProcess client;
    // start() rather than run(), so the service keeps running while commands are sent to it.
    ASSERT_TRUE(client.start(programPath("Quorvane"),
                             {"-n", "-e", "-c", local.file("q.ini"), "-l", local.file("q.log")}, environment));
    auto send = [&](const std::string& command) {
        ChildProcess sender;
        sender.run(programPath("Quorvane"), {"-t", command}, environment, 20s);
        return sender.stderrText();
    };
    // Retries VERSION for up to 20 s until the service's endpoints answer; the log is shown if
    // they never do.
    EXPECT_TRUE(testsupport::waitFor([&] { return send("VERSION") == "5.4.7\n"; }, 20s)) << readFile(local.file("q.log"));
    EXPECT_EQ(send("EXIT"), "OK\n");
    // EXIT ends the service started on the 54-character path with status 0.
    EXPECT_EQ(client.wait(20s), 0);
}
