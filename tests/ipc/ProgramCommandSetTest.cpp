// The command set end to end: "Quorvane -n" (background service) with the test USB server on loopback,
// driven by "Quorvane -t <command>" processes; each test has its own endpoint paths, configuration and log.
#include <gtest/gtest.h>

#include <initializer_list>
#include <regex>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tinyxml2.h>
#include <unistd.h>

#include "foundation/ConnectionEvent.h"
#include "foundation/DeviceEvent.h"
#include "ipc/CommandTexts.h"
#include "ipc/ConfigKeyGuard.h"
#include "support/RawEndpoint.h"
#include "support/ChildProcess.h"
#include "support/ServiceProgramTest.h"
#include "support/TestServerProcess.h"

using namespace std::chrono_literals;
using testsupport::programPath;
using testsupport::readFile;

namespace {
// What the sender reports when nothing answers; the tests expect it alone or inside the socket
// connect error.
const std::string kNotRunning = "An existing client is not running. Start the client first so it can be connected to";

// send returns the sender's exit status and its error output, which carries the answer. The tests
// expect status 0 on success and 2 on failure.
class ProgramCommandSetTest : public ServiceProgramTest {
protected:
    Sent send(const std::string& command) { return sendCommand(command); }
    struct Exchange {
        const char* command;
        const char* answer;
    };
    // Sends each command in turn; each succeeds with its answer.
    void expectAnswers(std::initializer_list<Exchange> exchanges) {
        // SCOPED_TRACE names the failing command in the failure message.
        for (const Exchange& e : exchanges) {
            SCOPED_TRACE(e.command);
            Sent sent = send(e.command);
            EXPECT_EQ(sent.status, 0);
            // The sender prints each answer followed by a newline.
            EXPECT_EQ(sent.err, std::string(e.answer) + "\n");
        }
    }
    // Starts the service; with a test server, its manual list names that server.
    bool startService(const TestServerProcess* server = nullptr) {
        if (server) service.writeConfig("[Settings]\nManualHubs=127.0.0.1:" + std::to_string(server->port()) + "\n");
        return service.startServing();
    }
    void TearDown() override {
        // A test whose service never started has nothing to stop; otherwise the service must exit
        // with 0, and its diagnostics are printed if it does not.
        if (!service.process().running()) return;
        EXPECT_EQ(service.stop(15s), 0) << service.diagnostics();
    }
};

std::string attribute(const tinyxml2::XMLElement* element, const char* name) {
    // tinyxml2 returns null for a missing attribute, so this gives "" instead.
    const char* value = element->Attribute(name);
    return value ? value : "";
}
}  // namespace

// With no hubs, the state report is empty, LIST and HELP match the texts built for switches off,
// and SERVER INFO for an unknown name prints only a newline.
TEST_F(ProgramCommandSetTest, WithoutServersTheReportsAreEmpty) {
    ASSERT_TRUE(startService()) << service.diagnostics();
    Sent state = send("GET CLIENT STATE");
    EXPECT_EQ(state.status, 0);
    EXPECT_EQ(state.err, "<state/>\n");
    commandtexts::Switches off;  // "-e" saved auto-find off
    Sent list = send("LIST");
    EXPECT_EQ(list.err, commandtexts::list("", off, true) + "\n");
    Sent help = send("HELP");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, commandtexts::help(programPath("Quorvane"), off) + "\n");
    EXPECT_EQ(send("SERVER INFO,Test Hub").err, "\n");
}

TEST_F(ProgramCommandSetTest, ReportsDescribeTheConnectedServerAndItsDevices) {
    TestServerProcess server;
    // Two devices, at addresses 7 and 9. In the expected tree below, 9 (Disk) comes before 7
    // (Stick).
    ASSERT_TRUE(server.start({"--device", "1234:5678:7:Maker:Stick", "--device", "abcd:ef01:9:Acme:Disk"}));
    ASSERT_TRUE(startService(&server)) << service.diagnostics();
    const std::string port = std::to_string(server.port());
    const std::string tree = "Test Hub (testhub.local:" + port + ") \n   --> Disk (testhub.local.9) \n"
                             "   --> Stick (testhub.local.7) \n";
    commandtexts::Switches off;
    const std::string expectedList = commandtexts::list(tree, off, true) + "\n";
    std::string lastList;
    // The connection is made in the background, so LIST is retried for up to 15 s. lastList keeps
    // the last answer for the failure message.
    ASSERT_TRUE(testsupport::waitFor([&] { return (lastList = send("LIST").err) == expectedList; }, 15s))
        << lastList << service.logText();

    // The XML report: one server with its connection and both devices, read back field for field.
    Sent state = send("GET CLIENT STATE");
    ASSERT_EQ(state.status, 0);
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse(state.err.c_str()), tinyxml2::XML_SUCCESS) << state.err;
    const tinyxml2::XMLElement* root = document.RootElement();
    ASSERT_STREQ(root->Name(), "state");
    const tinyxml2::XMLElement* serverElement = root->FirstChildElement();
    ASSERT_NE(serverElement, nullptr);
    EXPECT_STREQ(serverElement->Name(), "server");
    // Exactly one server element.
    EXPECT_EQ(serverElement->NextSiblingElement(), nullptr);
    const tinyxml2::XMLElement* connection = serverElement->FirstChildElement();
    ASSERT_STREQ(connection->Name(), "connection");
    // The first connection has id 1. The record's fields are compared one by one, and the
    // connection must be in state 3.
    ConnectionEvent record = ConnectionEvent::fromXML(connection);
    EXPECT_EQ(record.connectionId, 1);
    EXPECT_EQ(record.serverName, "Test Hub");
    EXPECT_EQ(record.serverSerial, "TESTSERIAL-0001");
    EXPECT_EQ(record.hostname, "testhub.local");
    EXPECT_EQ(record.host, "127.0.0.1");
    EXPECT_EQ(record.port, server.port());
    EXPECT_EQ(record.state, 3);
    EXPECT_EQ(attribute(connection, "ip"), "127.0.0.1");
    struct Expected {
        uint32_t address;
        uint16_t idVendor, idProduct;
        const char* vendor;
        const char* product;
    };
    // In the same order as the tree: address 9 first, then 7.
    const Expected devices[] = {{9, 0xabcd, 0xef01, "Acme", "Disk"}, {7, 0x1234, 0x5678, "Maker", "Stick"}};
    const tinyxml2::XMLElement* element = connection->NextSiblingElement();
    for (const Expected& expected : devices) {
        ASSERT_NE(element, nullptr);
        ASSERT_STREQ(element->Name(), "device");
        DeviceEvent device = DeviceEvent::fromXML(element);
        EXPECT_EQ(device.address, expected.address);
        EXPECT_EQ(device.connectionId, 1);
        EXPECT_EQ(device.idVendor, expected.idVendor);
        EXPECT_EQ(device.idProduct, expected.idProduct);
        EXPECT_EQ(device.vendor, expected.vendor);
        EXPECT_EQ(device.product, expected.product);
        EXPECT_EQ(device.serverSerial, "TESTSERIAL-0001");
        EXPECT_EQ(device.state, 1);
        EXPECT_EQ(attribute(element, "autoUse"), "not-set");
        element = element->NextSiblingElement();
    }
    // Nothing may follow the two devices.
    EXPECT_EQ(element, nullptr);

    const std::string stickInfo =
        "ADDRESS: testhub.local.7\nVENDOR: Maker\nVENDOR ID: 0x1234\nPRODUCT: Stick\nPRODUCT ID: 0x5678\n"
        "IN USE BY: NO ONE\n";
    // The device is looked up by name, by the same name in capitals, and by number, with the same
    // answer each time; an unknown hub name is refused with status 2.
    EXPECT_EQ(send("DEVICE INFO,testhub.local.7").err, stickInfo);
    EXPECT_EQ(send("DEVICE INFO,TESTHUB.LOCAL.7").err, stickInfo);
    EXPECT_EQ(send("DEVICE INFO,4294967303").err, stickInfo);
    Sent invalid = send("DEVICE INFO,otherhub.7");
    EXPECT_EQ(invalid.status, 2);
    EXPECT_EQ(invalid.err, "ERROR: invalid address\n");

    // The name is matched in spite of its spaces and different case. The regex accepts any number
    // of seconds connected.
    Sent info = send("SERVER INFO, test hub ");
    EXPECT_EQ(info.status, 0);
    const std::regex serverInfo("NAME: Test Hub\nVERSION: 6\\.2\\.1\nSTATE: Logged in\n"
                                "ADDRESS: 127\\.0\\.0\\.1 \\(127\\.0\\.0\\.1\\)\nPORT: " + port +
                                "\nCONNECTED FOR: [0-9]+ sec\nCONNECTION ID: 1\nINTERFACE: lo\n"
                                "SERIAL NUMBER: TESTSERIAL-0001\nNEXLUME: not available\n");
    EXPECT_TRUE(std::regex_match(info.err, serverInfo)) << info.err;
}

TEST_F(ProgramCommandSetTest, ConfigurationRoundTrip) {
    ASSERT_TRUE(startService()) << service.diagnostics();
    // A value containing a comma is stored and read back whole, and the integer written is read
    // back through READ_LONG.
    expectAnswers({
        {"CONFIG_WRITE_STRING,/Test/S,a,b", "OK"},
        {"CONFIG_READ_STRING,/Test/S", "a,b"},
        {"CONFIG_WRITE_INT,/Test/I,42,1", "OK"},
        {"CONFIG_READ_LONG,/Test/I,0", "42"},
    });
    std::string ini = readFile(service.config());
    EXPECT_NE(ini.find("S=a,b"), std::string::npos) << ini;
    // A raw exchange on the request pipe gets the same value with 0x01 appended.
    std::string answer = RawEndpoint::pipeExchange(base(), base() + "_response", "CONFIG_READ_STRING,/Test/S");
    EXPECT_EQ(answer, "a,b\x01");
}

TEST_F(ProgramCommandSetTest, ConfigurationDefaultsOfTextsAndSwitches) {
    ASSERT_TRUE(startService()) << service.diagnostics();
    // Absent keys return the default given in the command; the text default "x,y" keeps its comma.
    expectAnswers({
        {"CONFIG_READ_STRING,/Test/Absent,x,y", "x,y"},
        {"CONFIG_READ_BOOL,/Test/Absent,1", "TRUE"},
        {"CONFIG_READ_BOOL,/Test/Absent,0", "FALSE"},
    });
}

TEST_F(ProgramCommandSetTest, ConfigurationDefaultsOfNumbers) {
    ASSERT_TRUE(startService()) << service.diagnostics();
    expectAnswers({
        {"CONFIG_READ_INT,/Test/Absent,-5", "-5"},
        {"CONFIG_READ_LONG,/Test/Absent,123456", "123456"},
    });
}

TEST_F(ProgramCommandSetTest, ProtectedKeysRoundTripOverTheSocketButNotOverThePipes) {
    ASSERT_TRUE(startService()) << service.diagnostics();
    // "-t" goes over the local socket, whose peer (this user) may reach them
    expectAnswers({
        {"CONFIG_WRITE_STRING,/Events/Test,echo hook", "OK"},
        {"CONFIG_READ_STRING,/Events/Test", "echo hook"},
    });
    // The pipes cannot tell who is writing: protected keys are refused there.
    std::string answer = RawEndpoint::pipeExchange(base(), base() + "_response", "CONFIG_READ_STRING,/Events/Test");
    // Over the pipes, the refusal text comes back with the usual 0x01.
    EXPECT_EQ(answer, std::string(ConfigKeyGuard::refusedFromUnknownPeer) + "\x01");
}

// Runs only as root. The protected key is written over the socket as this user. A forked child
// then switches to other ids and asks over the socket: the protected key must be refused, while an
// absent unprotected key still gets its default "free".
TEST_F(ProgramCommandSetTest, AnotherUserOnTheSocketCannotReachProtectedKeys) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    ASSERT_TRUE(startService()) << service.diagnostics();
    ASSERT_EQ(send("CONFIG_WRITE_STRING,/General/PresavedPasswords,secret").status, 0);
    const std::string socketPath = base() + "_ipc/socket";
    // The other user must be able to pass through the test directory.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);  // the other user must reach the socket
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child joins both answers with "|", writes them into the pipe and exits through _exit; it
    // exits with 3 if it cannot switch identity.
    if (child == 0) {
        ::close(fds[0]);
        gid_t nobodyGroup = 65534;
        // Groups and gid are set before uid, since once the uid is dropped the group ids can no
        // longer be changed.
        if (::setgroups(1, &nobodyGroup) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        std::string got = RawEndpoint::socketExchange(socketPath, "CONFIG_READ_STRING,/General/PresavedPasswords\x04");
        got += "|" + RawEndpoint::socketExchange(socketPath, "CONFIG_READ_STRING,/Test/Absent,free\x04");
        (void)!::write(fds[1], got.data(), got.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string got;
    char buffer[512];
    // Reading ends when the child exits and its write end closes.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Exit status 0 means the child switched identity and sent both requests.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(got, std::string(ConfigKeyGuard::refusedForPeer) + "|free");
}

// An accepted payload with event 58 is posted and logged. Malformed XML and a payload type not on
// the list are refused with status 2, and the refused event is never logged.
TEST_F(ProgramCommandSetTest, SerializedEventsArePostedOnlyFromTheAllowList) {
    ASSERT_TRUE(startService()) << service.diagnostics();
    Sent use = send("EVT,<QualifiedAddressPayload eventId=\"58\" address=\"7\" connectionId=\"1\"/>");
    EXPECT_EQ(use.status, 0);
    EXPECT_EQ(use.err, "OK\n");
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return service.logText().find("posts serialized event 58") != std::string::npos; }, 5s))
        << service.logText();
    Sent malformed = send("EVT,<QualifiedAddressPayload eventId=\"58\"");
    EXPECT_EQ(malformed.status, 2);
    EXPECT_EQ(malformed.err, "ERROR:XML load failed\n");
    Sent refused = send("EVT,<AddressConnIdStringPayload eventId=\"2\" address=\"7\" connectionId=\"1\" string=\"x\"/>");
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "ERROR: event 2 with AddressConnIdStringPayload is not accepted\n");
    // The "\n" keeps this from matching lines about other events whose numbers start with 2.
    EXPECT_EQ(service.logText().find("posts serialized event 2\n"), std::string::npos);
}

// A regular file at the request pipe path counts as nothing running. The part that needs root
// places another user's pipe there with a reader waiting.
TEST_F(ProgramCommandSetTest, SenderIgnoresARequestPipeItCannotTrust) {
    // A regular file at the request pipe path: nobody is running.
    testsupport::writeFile(base(), "");
    Sent sent = send("VERSION");
    EXPECT_EQ(sent.status, 2);
    EXPECT_EQ(sent.err, kNotRunning + "\n");
    ::unlink(base().c_str());

    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant a pipe of another user";
    // A named pipe of another user, with a reader waiting: the password never reaches it.
    ASSERT_EQ(::mkfifo(base().c_str(), 0666), 0);
    ASSERT_EQ(::chown(base().c_str(), 65534, 65534), 0);
    // O_NONBLOCK lets the open return even though no writer exists yet.
    int reader = ::open(base().c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    sent = send("USE,4294967303,password");  // a password goes over the socket only
    EXPECT_EQ(sent.status, 2);
    // The pipe was not used: the sender tried the socket and failed to connect.
    EXPECT_EQ(sent.err.rfind("ERROR: " + kNotRunning + " (IPC client AF_UNIX connect error", 0), 0u) << sent.err;
    char buffer[64];
    // 0 or -1 from read means no bytes were written into the pipe.
    EXPECT_LE(::read(reader, buffer, sizeof buffer), 0);
    ::close(reader);
}
