// Local trust, with the program itself: a root service ("Quorvane -n") and a second local user (uid
// 65534 through setpriv) sharing its command interface and the directory of its endpoints. Each test has
// its own endpoint paths, configuration and log, in a directory open to all like /tmp.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/RawEndpoint.h"
#include "support/ServiceProgramTest.h"
#include "support/ChildProcess.h"

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::programPath;
using testsupport::readFile;
using testsupport::writeFile;

namespace {
constexpr uid_t kOther = 65534;
const char* const kHookXml =
    "EVT,<AddressConnIdStringPayload eventId=\"84\" address=\"7\" connectionId=\"1\" string=\"onClientBind=id\"/>";
const char* const kForgetAllXml =
    "EVT,<AddressConnIdStringPayload eventId=\"82\" address=\"0\" connectionId=\"0\" string=\"\"/>";

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// A process of another user (the other user unless `uid` says), forked from the test: runs `body` with that
// user's ids and ends with it.
class OtherUserProcess {
public:
    template <class Body>
    explicit OtherUserProcess(Body body, uid_t uid = kOther) {
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
                ::_exit(99);
            body();
            ::_exit(0);
        }
    }
    // Waits for the body to end; its exit status.
    int wait() {
        int status = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~OtherUserProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

private:
    pid_t pid_ = -1;
};

// Writes a forged answer into the response pipe at `path` whenever someone reads it, without end.
[[noreturn]] void forgeAnswers(const std::string& path) {
    for (;;) {
        int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);  // only while a reader has it open
        if (fd >= 0) {
            (void)!::write(fd, "FORGED-ANSWER\x01", 14);
            ::close(fd);
        }
        ::usleep(100);
    }
}

// Sends each of `requests` over its own connection to the socket at `socketPath` as user `uid`, one after the
// other, and returns the answers in order.
std::vector<std::string> socketExchangesAs(uid_t uid, const std::string& socketPath,
                                           const std::vector<std::string>& requests) {
    int results[2];
    if (::pipe(results) != 0) return {};
    OtherUserProcess sender(
        [&] {
            ::close(results[0]);
            for (const std::string& request : requests) {
                const std::string answer = RawEndpoint::socketExchange(socketPath, request + "\x04");
                const uint32_t size = static_cast<uint32_t>(answer.size());
                if (::write(results[1], &size, sizeof size) != sizeof size ||
                    ::write(results[1], answer.data(), answer.size()) != static_cast<ssize_t>(answer.size()))
                    ::_exit(1);
            }
        },
        uid);
    ::close(results[1]);
    std::vector<std::string> answers;
    uint32_t size = 0;
    while (::read(results[0], &size, sizeof size) == sizeof size) {
        std::string answer(size, '\0');
        size_t got = 0;
        for (ssize_t n; got < size && (n = ::read(results[0], &answer[got], size - got)) > 0;) got += static_cast<size_t>(n);
        answers.push_back(answer);
    }
    ::close(results[0]);
    sender.wait();
    return answers;
}

class LocalTrustProgramTest : public ServiceProgramTest {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to run the service and a second user";
        ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);  // like /tmp: every user may create nodes here
    }
    std::string config() const { return service.config(); }
    std::string log() const { return service.log(); }
    std::string response() const { return base() + "_response"; }
    std::string socketDir() const { return base() + "_ipc"; }

    // "Quorvane -t <command>" as the other user.
    Sent sendAsOther(const std::string& command) {
        ChildProcess sender;
        int status = sender.run("/usr/bin/setpriv",
                                {"--reuid=65534", "--regid=65534", "--clear-groups", programPath("Quorvane"), "-t",
                                 command},
                                env(), 20s);
        return {status, sender.stderrText(), sender.stdoutText()};
    }
public:
    struct Case {
        const char* command;
        int status;
        std::string answer;  // the whole answer, or its beginning for an "ERROR:"
    };

protected:
    // The value of `key` in the saved configuration; "" when it is not there.
    std::string savedValue(const std::string& key) const {
        const std::string saved = readFile(config());
        const size_t at = saved.find("\n" + key + "=");
        if (at == std::string::npos) return "";
        const size_t from = at + key.size() + 2, end = saved.find('\n', from);
        return end == std::string::npos ? "" : saved.substr(from, end - from);
    }
    void writeConfig() {
        writeFile(config(), "[General]\nPresavedPasswords=hub.7,secret\n[Events]\nPreBind=echo hook\n");
        ::chmod(config().c_str(), 0600);
    }
};
}  // namespace

TEST_F(LocalTrustProgramTest, AnotherUserDrivesTheClient) {
    writeConfig();
    ASSERT_TRUE(service.startServing()) << service.diagnostics();
    const Case open[] = {
        {"VERSION", 0, "5.4.7"},
        {"IS SERVICE", 0, "TRUE"},
        {"CONFIG_WRITE_STRING,/Test/Env,${HOME}|${PATH}", 0, "OK"},
        {"CONFIG_READ_STRING,/Test/Env", 0, "${HOME}|${PATH}"},  // as stored: no view of root's environment
        {"MANUAL HUB LIST", 0, ""},
    };
    for (const Case& c : open) {
        SCOPED_TRACE(c.command);
        Sent sent = sendAsOther(c.command);
        EXPECT_EQ(sent.status, c.status);
        EXPECT_EQ(sent.err, c.answer + "\n");
    }
    EXPECT_EQ(sendAsOther("EXIT").err, "OK\n");
    EXPECT_EQ(service.process().wait(20s), 0);
}

// What another user may not do, in two groups: what the service keeps (its configuration, log and saved
// passwords), and what would run commands or reveal secrets (hooks and protected keys).
namespace {
struct ProtectedGroup {
    const char* name;
    std::vector<LocalTrustProgramTest::Case> commands;
};
void PrintTo(const ProtectedGroup& c, std::ostream* out) { *out << c.name; }

class ProtectedCommandsTest : public LocalTrustProgramTest, public ::testing::WithParamInterface<ProtectedGroup> {};
}  // namespace

TEST_P(ProtectedCommandsTest, AnotherUserCannotChangeWhatIsProtected) {
    writeConfig();
    ASSERT_TRUE(service.startServing()) << service.diagnostics();
    // The rendezvous id and pin are made and saved at the first start.
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(config()).find("NexlumePin=") != std::string::npos; }, 20s))
        << readFile(config());
    const std::string configBefore = readFile(config());
    for (const Case& c : GetParam().commands) {
        SCOPED_TRACE(c.command);
        Sent sent = sendAsOther(c.command);
        EXPECT_EQ(sent.status, c.status);
        EXPECT_TRUE(startsWith(sent.err, c.answer)) << sent.err;
    }
    // A script writing the pipes directly is told where such a command goes.
    std::string piped = RawEndpoint::pipeExchange(base(), response(), "CLEAR LOG\n");
    EXPECT_NE(piped.find("send it over the local socket " + socketDir() + "/socket"), std::string::npos) << piped;

    EXPECT_EQ(sendAsOther("EXIT").err, "OK\n");  // everything else stays open
    EXPECT_EQ(service.process().wait(20s), 0);
    EXPECT_EQ(readFile(config()), configBefore) << "the configuration is byte-identical";
    const std::string logText = readFile(log());
    EXPECT_NE(logText.find("starting (Compiled"), std::string::npos) << "the log was not cleared";
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ProtectedCommandsTest,
    ::testing::Values(
        ProtectedGroup{"ConfigurationLogAndPasswords",
                       {
                           {"DELETE_CONFIG_ON_EXIT", 2, "ERROR: deleting the configuration needs root"},
                           {"CLEAR LOG", 2, "ERROR: clearing the log needs root"},
                           {kForgetAllXml, 2, "ERROR: forgetting saved passwords needs root"},
                       }},
        ProtectedGroup{"HooksAndProtectedKeys",
                       {
                           {kHookXml, 2, "ERROR: client hooks cannot be changed by this user"},
                           {"CUSTOM EVENT,4294967303,onClientBind=id", 2,
                            "ERROR: client hooks cannot be changed by this user"},
                           {"CONFIG_WRITE_STRING,/Events/PreBind,id", 2, "ERROR: this configuration key is not accessible"},
                           {"CONFIG_READ_STRING,/General/PresavedPasswords", 2,
                            "ERROR: this configuration key is not accessible"},
                           {"CONFIG_WRITE_STRING,/General/PresavedPasswords,", 2,
                            "ERROR: this configuration key is not accessible"},
                       }}),
    [](const ::testing::TestParamInfo<ProtectedGroup>& info) { return std::string(info.param.name); });

TEST_F(LocalTrustProgramTest, TheOwnerSendsProtectedCommandsThroughTheSender) {
    writeConfig();
    ASSERT_TRUE(service.startServing()) << service.diagnostics();

    EXPECT_EQ(sendCommand("CONFIG_READ_STRING,/General/PresavedPasswords").err, "hub.7,secret\n");
    EXPECT_EQ(sendCommand(kHookXml).err, "OK\n");
    EXPECT_EQ(sendCommand("CONFIG_WRITE_STRING,/Events/PreBind,echo changed").err, "OK\n");
    EXPECT_EQ(sendCommand(kForgetAllXml).err, "OK\n");
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return sendCommand("CONFIG_READ_STRING,/General/PresavedPasswords").err == "\n"; }, 10s));
    Sent cleared = sendCommand("CLEAR LOG");
    EXPECT_EQ(cleared.status, 0);
    EXPECT_EQ(cleared.err, "OK\n");
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return readFile(log()).find("starting (Compiled") == std::string::npos; }, 10s));
    EXPECT_NE(readFile(log()).find("Log Started"), std::string::npos);

    EXPECT_EQ(sendCommand("DELETE_CONFIG_ON_EXIT").err, "OK\n");
    EXPECT_EQ(sendCommand("EXIT").err, "OK\n");
    EXPECT_EQ(service.process().wait(20s), 0);
    EXPECT_NE(::access(config().c_str(), F_OK), 0) << "deleted at exit";
}

// The settings another user may not change or read, in four groups: where the client's TLS trust comes
// from, its TLS port, which rendezvous service it uses, and the pin that service knows it by.
namespace {
struct RefusedKeys {
    const char* name;
    std::vector<const char*> commands;
};
void PrintTo(const RefusedKeys& c, std::ostream* out) { *out << c.name; }

class RefusedKeysTest : public LocalTrustProgramTest, public ::testing::WithParamInterface<RefusedKeys> {};
}  // namespace

TEST_P(RefusedKeysTest, AnotherUserCannotRetargetTlsOrTheRendezvousServiceNorReadThePin) {
    writeFile(config(), "[General]\nSSLCAFile=/etc/qv-ca.pem\n");
    ::chmod(config().c_str(), 0600);
    ASSERT_TRUE(service.startServing()) << service.diagnostics();
    std::string pin;  // made and saved at the first start; the owner reads it over the sender below
    ASSERT_TRUE(testsupport::waitFor([&] { return !(pin = savedValue("NexlumePin")).empty(); }, 20s))
        << readFile(config());
    pin += "\n";
    for (const char* command : GetParam().commands) {
        SCOPED_TRACE(command);
        Sent sent = sendAsOther(command);
        EXPECT_EQ(sent.status, 2);
        EXPECT_TRUE(startsWith(sent.err, "ERROR: this configuration key is not accessible")) << sent.err;
        const std::string piped = RawEndpoint::pipeExchange(base(), response(), std::string(command) + "\n");
        EXPECT_TRUE(startsWith(piped, "ERROR: this configuration key can only be reached over the local socket"))
            << piped;
        EXPECT_EQ(piped.find(pin), std::string::npos);
    }
    // Reading what is not secret stays open.
    EXPECT_EQ(sendAsOther("CONFIG_READ_STRING,/General/SSLCAFile").err, "/etc/qv-ca.pem\n");
    EXPECT_EQ(sendCommand("CONFIG_READ_STRING,/Transport/NexlumePin").err, pin);
    EXPECT_EQ(sendCommand("EXIT").err, "OK\n");
    EXPECT_EQ(service.process().wait(20s), 0);
    const std::string saved = readFile(config());
    EXPECT_EQ(saved.find("evil"), std::string::npos) << saved;
    EXPECT_NE(saved.find("SSLCAFile=/etc/qv-ca.pem"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("SSLPort"), std::string::npos) << saved;
    EXPECT_NE(saved.find("NexlumePin=" + pin.substr(0, pin.size() - 1)), std::string::npos) << saved;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, RefusedKeysTest,
    ::testing::Values(RefusedKeys{"TlsTrust",
                                  {
                                      "CONFIG_WRITE_STRING,/General/SSLCAFile,/tmp/evil-ca.pem",
                                      "CONFIG_WRITE_STRING,/Transport/SSLCAFile,/tmp/evil-ca.pem",
                                      "CONFIG_WRITE_STRING,/General/SSLClientCert,/tmp/evil.pem",
                                  }},
                      RefusedKeys{"TlsPort",
                                  {
                                      "CONFIG_WRITE_STRING,/General/SSLPort,1",
                                      "CONFIG_WRITE_INT,/General/SSLPort,1",
                                  }},
                      RefusedKeys{"RendezvousService",
                                  {
                                      "CONFIG_WRITE_STRING,/Transport/NexlumeHostname,evil.example",
                                      "CONFIG_WRITE_STRING,/Transport/NexlumePort,53",
                                      "CONFIG_WRITE_STRING,/Transport/NexlumeId,x",
                                  }},
                      RefusedKeys{"Pin",
                                  {
                                      "CONFIG_WRITE_STRING,/Transport/NexlumePin,x",
                                      "CONFIG_READ_STRING,/Transport/NexlumePin",
                                      "CONFIG_READ_STRING,/transport/../Transport/nexlumepin",
                                  }}),
    [](const ::testing::TestParamInfo<RefusedKeys>& info) { return std::string(info.param.name); });

TEST_F(LocalTrustProgramTest, ALinkAnotherUserPlantedAtTheReplyOrLogPathIsNotFollowed) {
    const std::string victim = dir.file("victim");  // a root-only file
    writeFile(victim, "precious\n");
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    auto plant = [&](const std::string& path, uid_t owner) {
        ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
        ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0);
    };
    plant(log(), kOther);  // "-l": the service's first open of its log
    ASSERT_TRUE(service.start()) << service.diagnostics();
    ASSERT_TRUE(testsupport::waitFor([&] { return sendCommand("VERSION").err == "5.4.7\n"; }, 20s))
        << service.diagnostics();
    const std::string reply = dir.file("reply");  // "-r": the reply file
    plant(reply, kOther);
    EXPECT_EQ(service.send("VERSION", {"-r", reply}).status, 0);
    EXPECT_EQ(sendCommand("EXIT").err, "OK\n");
    EXPECT_EQ(service.process().wait(20s), 0);
    EXPECT_EQ(readFile(victim), "precious\n");

    // A link of the user's own is followed, as before.
    const std::string ownReply = dir.file("own-reply");
    plant(ownReply, 0);
    ChildProcess sender;
    sender.run(programPath("Quorvane"), {"-t", "VERSION", "-r", ownReply}, env(), 20s);
    EXPECT_NE(readFile(victim).find("not running"), std::string::npos) << readFile(victim);
}

TEST_F(LocalTrustProgramTest, OneRequestIsOneLogLineAndClearingFollowsNoPlantedLink) {
    ASSERT_TRUE(service.startServing()) << service.diagnostics();
    Sent forged = sendCommand("HELLO\n2026-01-01 00:00:00 ERROR :forged");
    EXPECT_EQ(forged.status, 2);
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(log()).find("unknown request") != std::string::npos; }, 10s));
    std::ifstream in(log());
    int forgedLines = 0;
    for (std::string line; std::getline(in, line);) {
        EXPECT_FALSE(startsWith(line, "2026-01-01 00:00:00 ERROR :forged")) << line;
        forgedLines += line.find("HELLO\\n2026-01-01 00:00:00 ERROR :FORGED") != std::string::npos;
    }
    EXPECT_GE(forgedLines, 1);  // each record that quotes it is one line

    // The log path becomes a link to a file of someone else's after start: clearing empties the client's
    // own log in place and leaves the link's target alone.
    const std::string victim = dir.file("victim");
    writeFile(victim, "precious\n");
    const std::string moved = dir.file("qv.log.old");
    ASSERT_EQ(::rename(log().c_str(), moved.c_str()), 0);
    ASSERT_EQ(::symlink(victim.c_str(), log().c_str()), 0);
    EXPECT_EQ(sendCommand("CLEAR LOG").err, "OK\n");
    EXPECT_EQ(sendCommand("EXIT").err, "OK\n");
    EXPECT_EQ(service.process().wait(20s), 0);
    EXPECT_EQ(readFile(victim), "precious\n");
    EXPECT_NE(readFile(moved).find("Log Started"), std::string::npos);
}

namespace {
// A node the other user planted at an endpoint path; `plant` is a shell command run as that user, $P the path.
struct PlantedNode {
    const char* name;
    std::string (*path)(const std::string& base);
    const char* plant;
};
void PrintTo(const PlantedNode& c, std::ostream* out) { *out << c.name; }
class PlantedNodeTest : public LocalTrustProgramTest, public ::testing::WithParamInterface<PlantedNode> {};
}  // namespace

TEST_P(PlantedNodeTest, IsReplacedAndBothEndpointsWork) {
    const PlantedNode& c = GetParam();
    ChildProcess plant;
    ASSERT_EQ(plant.run("/usr/bin/setpriv",
                        {"--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh", "-c", c.plant},
                        {{"P", c.path(base())}}, 10s),
              0);
    ASSERT_TRUE(service.startServing()) << service.diagnostics();
    EXPECT_NE(readFile(log()).find("IPC Server replaced"), std::string::npos) << readFile(log());
    EXPECT_EQ(sendCommand("VERSION").err, "5.4.7\n");
    EXPECT_EQ(sendCommand("CLEAR LOG").err, "OK\n");  // the socket too
    EXPECT_EQ(sendCommand("EXIT").err, "OK\n");
    EXPECT_EQ(service.process().wait(20s), 0);
    EXPECT_NE(::access("/etc/passwd", F_OK), -1);
    EXPECT_NE(::access("/etc/hostname", F_OK), -1);
    // Nothing of the planted node stays beside the path (no directory moved aside).
    DIR* listing = ::opendir(dir.path().c_str());
    ASSERT_NE(listing, nullptr);
    while (const dirent* entry = ::readdir(listing))
        EXPECT_NE(std::string(entry->d_name).rfind("qvc_ipc.", 0), 0u) << entry->d_name;
    ::closedir(listing);
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, PlantedNodeTest,
    ::testing::Values(
        PlantedNode{"FifoAtTheRequestPipe", [](const std::string& b) { return b; }, "mkfifo -m 666 \"$P\""},
        PlantedNode{"FileAtTheResponsePipe", [](const std::string& b) { return b + "_response"; }, "echo x > \"$P\""},
        PlantedNode{"LinkAtTheRequestPipe", [](const std::string& b) { return b; }, "ln -s /etc/passwd \"$P\""},
        PlantedNode{"DirectoryAtTheSocketDirectory", [](const std::string& b) { return b + "_ipc"; },
                    "mkdir -m 777 \"$P\" && touch \"$P/socket\""},
        PlantedNode{"LinkAtTheSocketDirectory", [](const std::string& b) { return b + "_ipc"; }, "ln -s /tmp \"$P\""},
        PlantedNode{"TreeAtTheSocketDirectory", [](const std::string& b) { return b + "_ipc"; },
                    "mkdir -m 777 \"$P\" && mkdir -p \"$P/a/b/c\" && touch \"$P/a/b/c/f\" \"$P/socket\" && "
                    "ln -s /etc \"$P/a/etc\" && ln -s /etc/passwd \"$P/pipes.key\" && ln -s /etc/hostname \"$P/a/b/h\""}),
    [](const ::testing::TestParamInfo<PlantedNode>& info) { return std::string(info.param.name); });

TEST_F(LocalTrustProgramTest, ALockAnotherUserHoldsAtTheOldLockPathIsNotTheSendersLock) {
    OtherUserProcess holder([path = base() + ".lock"] {
        int fd = ::open(path.c_str(), O_RDONLY | O_CREAT, 0644);
        ::flock(fd, LOCK_EX);
        ::pause();
    });
    ASSERT_TRUE(service.startServing()) << service.diagnostics();
    ASSERT_TRUE(testsupport::waitFor([&] { return ::access((base() + ".lock").c_str(), F_OK) == 0; }, 10s));
    Sent version = sendCommand("VERSION");
    EXPECT_EQ(version.err, "5.4.7\n");
    EXPECT_EQ(sendCommand("EXIT").err, "OK\n");
    EXPECT_EQ(service.process().wait(20s), 0);
    EXPECT_NE(::access((socketDir() + "/pipes.lock").c_str(), F_OK), 0) << "the senders' lock goes at exit";
}

TEST_F(LocalTrustProgramTest, IdleConnectionsOfAnotherUserDoNotShutTheOwnerOut) {
    ASSERT_TRUE(service.startServing()) << service.diagnostics();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    OtherUserProcess hog([&] {
        std::string path = socketDir() + "/socket";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        for (int i = 0; i < 40; ++i) {
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        (void)!::write(ready[1], "x", 1);
        ::pause();
    });
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(log()).find("refused a local connection") != std::string::npos; },
                                     10s));
    Sent owner = sendCommand("CLEAR LOG");  // over the socket
    EXPECT_EQ(owner.status, 0);
    EXPECT_EQ(owner.err, "OK\n");
    Sent other = sendAsOther("CLEAR LOG");  // the other user's share is taken
    EXPECT_EQ(other.status, 2);
    EXPECT_TRUE(startsWith(other.err, "ERROR: ")) << other.err;
    EXPECT_EQ(sendCommand("EXIT").err, "OK\n");
    EXPECT_EQ(service.process().wait(20s), 0);
}

TEST_F(LocalTrustProgramTest, AConfigurationOtherUsersCouldWriteIsRefused) {
    struct Case {
        const char* name;
        uid_t owner;
        mode_t mode;
    };
    const Case cases[] = {
        {"other user's, open to all", kOther, 0666},
        {"root's, group-writable", 0, 0620},
        {"root's, writable by all", 0, 0606},
    };
    const std::string marker = dir.file("hook-ran");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(config(), "[Events]\nonClientStart=touch " + marker + "\n[General]\nAutoFind=0\n");
        ASSERT_EQ(::chown(config().c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(config().c_str(), c.mode), 0);
        testsupport::ServiceProgram refused(dir);  // on the same configuration and log
        ASSERT_TRUE(refused.start());
        EXPECT_EQ(refused.process().wait(20s), 1);
        EXPECT_NE(refused.process().stderrText().find("The configuration file " + config()), std::string::npos)
            << refused.process().stderrText();
        EXPECT_NE(::access(marker.c_str(), F_OK), 0);
        ::unlink(config().c_str());
    }

    // Root's own file readable by all: made owner-only on start. A link: written through to its target.
    const std::string target = dir.file("real.ini");
    writeFile(target, "[General]\nAutoFind=0\n");
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    ASSERT_EQ(::symlink(target.c_str(), config().c_str()), 0);
    ASSERT_TRUE(service.startServing()) << service.diagnostics();
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(sendCommand("CONFIG_WRITE_STRING,/Test/Through,yes").err, "OK\n");
    ASSERT_EQ(::lstat(config().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    EXPECT_NE(readFile(target).find("Through=yes"), std::string::npos);
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(readFile(log()).find("is a symbolic link: reads and writes go to " + target), std::string::npos);
    // Each note is a record of its own, not glued to the line before with a written-out line break.
    EXPECT_NE(readFile(log()).find("was readable by other users: made owner-only"), std::string::npos);
    EXPECT_EQ(readFile(log()).find("\\nThe configuration file"), std::string::npos) << readFile(log());
    EXPECT_EQ(sendCommand("EXIT").err, "OK\n");
    EXPECT_EQ(service.process().wait(20s), 0);
}

TEST_F(LocalTrustProgramTest, AWriteThatCannotBeSavedAnswersAnError) {
    // The configuration on a tiny file system of its own, in a private mount namespace of the service.
    const std::string tiny = dir.file("tiny");
    ASSERT_EQ(::mkdir(tiny.c_str(), 0700), 0);
    const std::string tinyConfig = tiny + "/qv.ini";
    ChildProcess wrapped;
    const std::string script = "mount -t tmpfs -o size=8k tmpfs \"$T\" && exec \"$@\"";
    ASSERT_TRUE(wrapped.start("/usr/bin/unshare",
                              {"--mount", "--propagation", "private", "/bin/sh", "-c", script, "sh",
                               programPath("Quorvane"), "-n", "-e", "-c", tinyConfig, "-l", log()},
                              [&] {
                                  auto e = env();
                                  e["T"] = tiny;
                                  return e;
                              }()));
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(log()).find("IPC available at") != std::string::npos; }, 20s))
        << readFile(log()) << wrapped.stderrText();
    EXPECT_EQ(sendCommand("CONFIG_WRITE_STRING,/Test/Small,fits").err, "OK\n");
    Sent big = sendCommand("CONFIG_WRITE_STRING,/Test/Big," + std::string(20000, 'x'));
    EXPECT_EQ(big.status, 2);
    EXPECT_TRUE(startsWith(big.err, "ERROR: the configuration could not be saved")) << big.err;
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(log()).find("Configuration not saved: cannot") != std::string::npos; },
                                     10s))
        << readFile(log());
    // The file stays full: the manual list's changes cannot be saved either, and say so.
    const char* const listChanges[] = {
        "MANUAL HUB ADD,127.0.0.1:1",
        "MANUAL HUB ADD,ABCDEFGHIJKLMNOPQRS-TUV",
        "MANUAL HUB REMOVE,127.0.0.1:1",
        "MANUAL HUB ADD,127.0.0.1:2",
        "MANUAL HUB REMOVE ALL",
    };
    for (const char* command : listChanges) {
        SCOPED_TRACE(command);
        Sent sent = sendCommand(command);
        EXPECT_EQ(sent.status, 2);
        EXPECT_TRUE(startsWith(sent.err, "ERROR: the configuration could not be saved")) << sent.err;
    }
    EXPECT_EQ(sendCommand("EXIT").err, "OK\n");
    EXPECT_EQ(wrapped.wait(20s), 0) << wrapped.stderrText() << readFile(log());
}

TEST_F(LocalTrustProgramTest, BytesTrickledIntoThePipeByAnotherUserNeitherBlockNorJoinTheOwnersRequests) {
    ASSERT_TRUE(service.startServing()) << service.diagnostics();
    OtherUserProcess trickler([path = base()] {
        int fd = ::open(path.c_str(), O_WRONLY);
        for (;;) {
            (void)!::write(fd, "Z", 1);
            ::sleep(1);
        }
    });
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return readFile(log()).find("discarded an unfinished pipe request") != std::string::npos; }, 10s));
    for (int i = 0; i < 4; ++i) {
        Sent version = sendCommand("VERSION");
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.err, "5.4.7\n");
    }
    EXPECT_EQ(readFile(log()).find("ZVERSION"), std::string::npos);
    EXPECT_EQ(sendCommand("EXIT").err, "OK\n");
    EXPECT_EQ(service.process().wait(20s), 0);
}

TEST_F(LocalTrustProgramTest, APasswordNeverCrossesAPipe) {
    // Pipes with a reader but no socket: the sender refuses to use the pipes for a password.
    ASSERT_EQ(::mkfifo(base().c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(response().c_str(), 0600), 0);
    int reader = ::open(base().c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    Sent sent = sendCommand("USE,4294967303,topsecret");
    EXPECT_EQ(sent.status, 2);
    EXPECT_TRUE(startsWith(sent.err, "ERROR: ")) << sent.err;
    char buffer[64];
    EXPECT_LE(::read(reader, buffer, sizeof buffer), 0);
    ::close(reader);
}

TEST_F(LocalTrustProgramTest, AClientThatCannotReplaceANodeStartsWithTheOtherEndpoint) {
    // The service runs as the other user; a file of root's sits at the request pipe path, in a directory
    // where that user may not remove it.
    writeFile(base(), "root's file\n");
    const std::string own = dir.file("own");
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
    ASSERT_EQ(::chown(own.c_str(), kOther, kOther), 0);
    const std::string ownLog = own + "/qv.log";
    ChildProcess wrapped;
    ASSERT_TRUE(wrapped.start("/usr/bin/setpriv",
                              {"--reuid=65534", "--regid=65534", "--clear-groups", programPath("Quorvane"), "-n", "-e",
                               "-c", own + "/qv.ini", "-l", ownLog},
                              env()));
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(ownLog).find("IPC available at") != std::string::npos; }, 20s))
        << readFile(ownLog) << wrapped.stderrText();
    EXPECT_NE(readFile(ownLog).find("no named pipes"), std::string::npos) << readFile(ownLog);
    EXPECT_EQ(sendAsOther("CLEAR LOG").err, "OK\n");  // the socket works, for the service's own user
    EXPECT_EQ(sendAsOther("EXIT").err, "OK\n");
    EXPECT_EQ(wrapped.wait(20s), 0);
    EXPECT_EQ(readFile(base()), "root's file\n");
}

namespace {
constexpr uid_t kOwner = 65533;  // a client owner who is not root

// A node another user planted at the socket directory's path; `plant` is a shell command run as that user,
// $P the path. Root's directory too is not the client's own: a client of another user could make neither its
// socket nor its pipe key there (a root client ended by Ctrl-C left exactly this behind before).
struct PlantedDirectory {
    const char* name;
    uid_t planter;
    const char* plant;
    const char* described;  // what the refusal says the node is, and whose
};
void PrintTo(const PlantedDirectory& c, std::ostream* out) { *out << c.name; }
class PlantedDirectoryTest : public LocalTrustProgramTest, public ::testing::WithParamInterface<PlantedDirectory> {
protected:
    void plant() {
        ChildProcess planter;
        const std::string id = std::to_string(GetParam().planter);
        ASSERT_EQ(planter.run("/usr/bin/setpriv",
                              {"--reuid=" + id, "--regid=" + id, "--clear-groups", "/bin/sh", "-c", GetParam().plant},
                              {{"P", socketDir()}}, 10s),
                  0);
    }
    // "Quorvane -t <command>" as the owner who is not root.
    Sent sendAsOwner(const std::string& command) {
        ChildProcess sender;
        const int status = sender.run("/usr/bin/setpriv",
                                      {"--reuid=" + std::to_string(kOwner), "--regid=" + std::to_string(kOwner),
                                       "--clear-groups", programPath("Quorvane"), "-t", command},
                                      env(), 20s);
        return {status, sender.stderrText(), sender.stdoutText()};
    }
};
}  // namespace

TEST_P(PlantedDirectoryTest, KeepsAClientOfAnotherUserFromStartingAndNamesPathAndOwner) {
    plant();
    const std::string own = dir.file("own");
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
    ASSERT_EQ(::chown(own.c_str(), kOwner, kOwner), 0);
    ChildProcess client;
    const int status = client.run("/usr/bin/setpriv",
                                  {"--reuid=" + std::to_string(kOwner), "--regid=" + std::to_string(kOwner),
                                   "--clear-groups", programPath("Quorvane"), "-n", "-e", "-c", own + "/qv.ini", "-l",
                                   own + "/qv.log"},
                                  env(), 30s);
    EXPECT_EQ(status, 1) << client.stderrText() << readFile(own + "/qv.log");
    const std::string said = client.stderrText();
    EXPECT_NE(said.find(socketDir() + " is " + GetParam().described + ", which this user cannot remove"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("does not start"), std::string::npos) << said;
    EXPECT_EQ(readFile(own + "/qv.log").find("IPC available at"), std::string::npos);
    EXPECT_NE(::access(base().c_str(), F_OK), 0) << "no pipe was made for anyone to forge answers on";
    struct stat st;
    EXPECT_EQ(::lstat(socketDir().c_str(), &st), 0) << "another user's node is left alone";
    EXPECT_EQ(st.st_uid, GetParam().planter);
}

// A client that answers over the pipes without its own socket directory (one of an earlier build) while another
// user, or root, holds that directory's place and another user forges answers: the owner's "-t" sends nothing
// over the pipes.
TEST_P(PlantedDirectoryTest, LeavesTheOwnersSenderRefusingThePipes) {
    plant();
    for (const std::string& path : {base(), response()}) {
        ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
        ASSERT_EQ(::chown(path.c_str(), kOwner, kOwner), 0);
    }
    OtherUserProcess client(
        [path = base()] {
            int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
            for (char buffer[512];;) {
                ::poll(nullptr, 0, 10);
                (void)!::read(fd, buffer, sizeof buffer);
            }
        },
        kOwner);
    OtherUserProcess forger([path = response()] { forgeAnswers(path); });
    for (int i = 0; i < 3; ++i) {
        Sent sent = sendAsOwner("VERSION");
        EXPECT_EQ(sent.status, 2);
        EXPECT_EQ(sent.err.find("FORGED"), std::string::npos) << sent.err;
        EXPECT_NE(sent.err.find("ERROR: the command is not sent over the named pipes"), std::string::npos) << sent.err;
        EXPECT_NE(sent.err.find(socketDir()), std::string::npos) << sent.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, PlantedDirectoryTest,
    ::testing::Values(PlantedDirectory{"Directory", kOther, "mkdir -m 777 \"$P\" && touch \"$P/socket\"",
                                       "a directory of user nobody (uid 65534)"},
                      PlantedDirectory{"SymbolicLink", kOther, "ln -s /tmp \"$P\"",
                                       "a symbolic link of user nobody (uid 65534)"},
                      PlantedDirectory{"RootsDirectory", 0, "mkdir -m 755 \"$P\"", "a directory of user root (uid 0)"}),
    [](const ::testing::TestParamInfo<PlantedDirectory>& info) { return std::string(info.param.name); });

// A root client seals its pipe answers with a key only root can read: another user's "-t" that finds no
// socket does not take a plain answer from the pipes in its place.
TEST_F(LocalTrustProgramTest, AnotherUsersSenderDoesNotTakeAPlainAnswerFromAClientThatSeals) {
    ASSERT_TRUE(service.startServing()) << service.diagnostics();
    ASSERT_EQ(::unlink((socketDir() + "/socket").c_str()), 0);
    OtherUserProcess forger([path = response()] { forgeAnswers(path); }, kOther - 1);
    Sent sent = sendAsOther("VERSION");
    EXPECT_EQ(sent.status, 2);
    EXPECT_EQ(sent.err.find("FORGED"), std::string::npos) << sent.err;
    EXPECT_NE(sent.err.find("pipes.key cannot be read by this user"), std::string::npos) << sent.err;
    EXPECT_EQ(sendCommand("VERSION").err, "5.4.7\n") << "root's own sender seals";
    EXPECT_EQ(sendCommand("EXIT").err, "OK\n");
    EXPECT_EQ(service.process().wait(20s), 0);
}

TEST_F(LocalTrustProgramTest, AnswersThatAreNotTheOwnersAreNeverTakenForTheirs) {
    ASSERT_TRUE(service.startServing()) << service.diagnostics();
    // The other user writes a forged answer into the response pipe whenever someone reads it, and trickles
    // bytes into the request pipe.
    OtherUserProcess forger([path = response()] { forgeAnswers(path); });
    OtherUserProcess trickler([path = base()] {
        int fd = ::open(path.c_str(), O_WRONLY);
        for (;;) {
            (void)!::write(fd, "Z", 1);
            ::usleep(20000);
        }
    });
    // The sender's own way: the socket.
    for (int i = 0; i < 5; ++i) {
        Sent version = sendCommand("VERSION");
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.err, "5.4.7\n");
    }
    // Without the socket, the pipes: the request is sealed and only the answer with its seal is taken.
    ASSERT_EQ(::unlink((socketDir() + "/socket").c_str()), 0);
    const struct {
        const char* command;
        const char* answerHolds;
    } asks[] = {{"VERSION", "5.4.7\n"}, {"IS SERVICE", "TRUE\n"}, {"VERSION", "5.4.7\n"}, {"HELP", "API commands"},
                {"VERSION", "5.4.7\n"}};
    for (const auto& ask : asks) {
        SCOPED_TRACE(ask.command);
        Sent sent = sendCommand(ask.command);
        EXPECT_EQ(sent.status, 0);
        EXPECT_NE(sent.err.find(ask.answerHolds), std::string::npos) << sent.err;
        EXPECT_EQ(sent.err.find("FORGED"), std::string::npos) << sent.err;
    }
    EXPECT_EQ(sendCommand("EXIT").err, "OK\n");
    EXPECT_EQ(service.process().wait(20s), 0);
    EXPECT_NE(::access((socketDir() + "/pipes.key").c_str(), F_OK), 0) << "the pipe key goes at exit";
}

TEST_F(LocalTrustProgramTest, OtherUsersHoldingEverySocketPlaceLeaveTheOwnersOwn) {
    writeConfig();
    ASSERT_TRUE(service.startServing()) << service.diagnostics();
    std::string pin;
    ASSERT_TRUE(testsupport::waitFor([&] { return !(pin = savedValue("NexlumePin")).empty(); }, 20s))
        << readFile(config());
    // Four other users, each trying for more places than their share and connecting again whenever the
    // client closes one of theirs (an idle connection, a refused one).
    const std::string socketPath = socketDir() + "/socket";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    std::vector<std::unique_ptr<OtherUserProcess>> crowd;
    for (uid_t uid : {kOther, kOther - 1, kOther - 2, kOther - 3}) {
        crowd.push_back(std::make_unique<OtherUserProcess>(
            [&] {
                std::vector<pollfd> held(12);
                for (pollfd& p : held) p = {RawEndpoint::socketConnect(socketPath), POLLIN, 0};
                (void)!::write(ready[1], "x", 1);
                for (;;) {
                    ::poll(held.data(), held.size(), -1);
                    for (pollfd& p : held) {
                        if (!p.revents) continue;
                        ::close(p.fd);
                        ::usleep(10000);
                        p.fd = RawEndpoint::socketConnect(socketPath);
                    }
                }
            },
            uid));
    }
    char byte;
    for (size_t i = 0; i < crowd.size(); ++i) ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    // A fifth user finds every place of the others taken.
    const std::vector<std::string> busy = {"ERROR: too many local connections are open; try again later"};
    EXPECT_TRUE(testsupport::waitFor([&] { return socketExchangesAs(kOther - 4, socketPath, {"VERSION"}) == busy; }, 20s));
    // Root and the client's own user still get in, for what only the socket carries.
    EXPECT_EQ(sendCommand("CONFIG_READ_STRING,/Transport/NexlumePin").err, pin + "\n");
    Sent use = sendCommand("USE,nonsense,secret");
    EXPECT_EQ(use.status, 2);
    EXPECT_EQ(use.err, "ERROR: Invalid address\n");
    EXPECT_EQ(sendCommand("CLEAR LOG").err, "OK\n");
    crowd.clear();
    EXPECT_EQ(sendCommand("EXIT").err, "OK\n");
    EXPECT_EQ(service.process().wait(20s), 0);
}

TEST_F(LocalTrustProgramTest, WhatOtherUsersMayStoreIsCappedAndTheOwnersWritesAreNot) {
    // The owner's own 2,000 settings count too: other users may add only what is left of 2,048.
    std::string owned = "[General]\nAutoFind=0\n[Owned]\n";
    for (int i = 0; i < 2000; ++i) owned += "o" + std::to_string(i) + "=1\n";
    writeFile(config(), owned);
    ::chmod(config().c_str(), 0600);
    ASSERT_TRUE(service.startServing()) << service.diagnostics();
    const std::string socketPath = socketDir() + "/socket";
    const std::string tooManyEntries =
        "ERROR: the configuration holds as many settings as other users may add (2048); only root or the client's "
        "own user may add more";
    const std::string tooLarge =
        "ERROR: the configuration is as large as other users may make it (524288 bytes); only root or the "
        "client's own user may store more";
    // New keys until the configuration holds 2,048 settings, counted also before they reach the file (no
    // flush asked); then none more.
    std::vector<std::string> adds;
    for (int i = 0; i < 100; ++i) adds.push_back("CONFIG_WRITE_INT,/Crowd/k" + std::to_string(i) + ",1,0");
    const std::vector<std::string> added = socketExchangesAs(kOther, socketPath, adds);
    ASSERT_EQ(added.size(), adds.size());
    size_t accepted = 0;
    while (accepted < added.size() && added[accepted] == "OK") ++accepted;
    EXPECT_GT(accepted, 2u);
    EXPECT_LE(accepted, 48u);
    for (size_t i = accepted; i < added.size(); ++i) EXPECT_EQ(added[i], tooManyEntries) << i;
    // Nor may they have the client store text through its own rules meanwhile.
    EXPECT_EQ(socketExchangesAs(kOther, socketPath,
                                {"EVT,<ToggleAutoUsePayload eventId=\"51\" serverSerial=\"" + std::string(5000, 's') +
                                     "\" serverName=\"n\" serverInterfaceName=\"\" idProduct=\"1\" idVendor=\"2\" "
                                     "address=\"3\" connectionId=\"1\" state=\"1\"/>",
                                 "MANUAL HUB ADD,host.example:1"}),
              (std::vector<std::string>{tooManyEntries, tooManyEntries}));

    // Names and values over their limits; existing keys grown until the whole reaches its limit; a value
    // made smaller is always taken.
    std::vector<std::string> requests = {
        "CONFIG_WRITE_STRING,/Crowd/k1," + std::string(8193, 'x'),
        "CONFIG_WRITE_STRING,/Crowd/" + std::string(251, 'n') + ",v",
        "CONFIG_WRITE_STRING,/Crowd/k1," + std::string(8192, 'x'),
    };
    for (int i = 0; i < 78; ++i)  // the owner's keys are not protected from being changed, only held to the limits
        requests.push_back("CONFIG_WRITE_STRING,/Owned/o" + std::to_string(i) + "," + std::string(8000, 'y'));
    requests.push_back("CONFIG_WRITE_STRING,/Crowd/k1,small");
    requests.push_back("CONFIG_WRITE_BOOL,/Crowd/k0,1");
    const std::vector<std::string> answers = socketExchangesAs(kOther, socketPath, requests);
    ASSERT_EQ(answers.size(), requests.size());
    EXPECT_EQ(answers[0], "ERROR: the value is longer than other users may store (at most 8192 bytes)");
    EXPECT_EQ(answers[1], "ERROR: the key is longer than other users may store (at most 256 bytes)");
    EXPECT_EQ(answers[2], "OK");
    size_t grown = 3;
    while (grown < answers.size() - 2 && answers[grown] == "OK") ++grown;
    EXPECT_GT(grown, 40u);
    for (size_t i = grown; i < answers.size() - 2; ++i) EXPECT_EQ(answers[i], tooLarge) << i;
    EXPECT_EQ(answers[answers.size() - 2], "OK");
    EXPECT_EQ(answers[answers.size() - 1], "OK");
    // Other users' writes are saved a moment later, together.
    EXPECT_TRUE(testsupport::waitFor([&] { return savedValue("k1") == "small"; }, 10s)) << savedValue("k1");
    // The pipes cannot tell who writes: they are held to the same limits.
    EXPECT_EQ(RawEndpoint::pipeExchange(base(), response(), "CONFIG_WRITE_STRING,/Crowd/piped,v\n"),
              tooManyEntries + "\x01");

    // The owner's writes are not held to them.
    EXPECT_EQ(sendCommand("CONFIG_WRITE_STRING,/Owner/Big," + std::string(60000, 'o')).err, "OK\n");
    EXPECT_EQ(sendCommand("CONFIG_WRITE_INT,/Owner/Count,7,1").err, "OK\n");
    EXPECT_EQ(sendCommand("CONFIG_READ_INT,/Owner/Count,0").err, "7\n");
    EXPECT_EQ(sendCommand("EXIT").err, "OK\n");
    EXPECT_EQ(service.process().wait(20s), 0);
    const size_t saved = readFile(config()).size();
    EXPECT_GT(saved, 524288u);
    EXPECT_LT(saved, 524288u + 60000u + 80000u) << "other users' part stays within its limit";
    EXPECT_NE(readFile(config()).find("Big=" + std::string(60000, 'o')), std::string::npos);
}
