// The two lists a script edits, end to end: "Quorvane -n" with the test server in its stored manual list as
// "127.1:<port>" (an address the resolver reads as 127.0.0.1), driven by "Quorvane -t". Each entry is
// added and then removed with the very text that added it, whatever its form (IPv4, an IPv6 address bare
// or in brackets, a name): the manual list ends as it began, and the server gets each reverse client as
// "host:port" with the bare address, is asked to remove that same text, and ends with an empty list. And a
// server's reverse-client list as long as such a list may be comes back whole each time it is asked.
#include <gtest/gtest.h>

#include <string>

#include "support/NamespacedNetwork.h"
#include "support/ServiceProgramTest.h"
#include "support/TestServerProcess.h"

using namespace std::chrono_literals;

namespace {

const char* const kSerial = "TESTSERIAL-0001";

struct ListCase {
    const char* name;
    const char* typed;   // the text given to the add and to the removal
    const char* listed;  // the manual list's entry, or the text the server gets for a reverse client
};

// Ports 1 to 4 are nothing's on loopback (they need root to listen on), so the entries' connections fail at
// once; "localhost" is a name of the hosts file, so nothing is asked of a name server.
const ListCase kManualEntries[] = {
    {"ipv4", "127.0.0.1:1", "127.0.0.1:1"},
    {"shortIpv4", "127.1:2", "127.1:2"},
    {"bareIpv6", "fe80::2", "[fe80::2]:7575"},
    {"bracketedIpv6", "[::1]:3", "[::1]:3"},
    {"bracketedIpv6AndNoPort", "[fe80::3]", "[fe80::3]:7575"},
    {"name", "LocalHost:4", "localhost:4"},
};

struct ReverseCase {
    const char* name;
    const char* added;    // the text given to ADD REVERSE
    const char* removed;  // the text given to REMOVE REVERSE: the add's, or the one the server lists
    const char* listed;   // what the server gets (and lists), for the add and for the one removal
};

const ReverseCase kReverseClients[] = {
    {"ipv4", "127.0.0.1:9000", "127.0.0.1:9000", "127.0.0.1:9000"},
    {"bareIpv6", "fe80::5", "fe80::5", "fe80::5:7573"},
    {"bareIpv6RemovedAsListed", "fe80::5", "fe80::5:7573", "fe80::5:7573"},
    {"bracketedIpv6", "[fe80::5]:7000", "[fe80::5]:7000", "fe80::5:7000"},
    {"bracketedIpv6RemovedAsListed", "[fe80::5]:7000", "fe80::5:7000", "fe80::5:7000"},
    {"unbracketedIpv6AndPort", "fe80::1:7573", "fe80::1:7573", "fe80::1:7573"},
    {"unbracketedIpv6AndPortRemovedInBrackets", "fe80::1:7573", "[fe80::1]:7573", "fe80::1:7573"},
    {"name", "client.example", "client.example", "client.example:7573"},
};

// The service, connected to the test server through the stored entry "127.1:<port>".
class ProgramListEntries : public ServiceProgramTest {
protected:
    void SetUp() override {
        // Where it can be made, a network of the test's own (nothing but its loopback) takes the entries'
        // connects; the link-local ones fail at once in either case (an address without its interface).
        NamespacedNetwork::enterPrivate();
        ASSERT_TRUE(server.start());
        serverEntry = "127.1:" + std::to_string(server.port());
        service.writeConfig("[Settings]\nManualHubs=" + serverEntry + "\n");
        ASSERT_TRUE(service.startServing()) << service.diagnostics();
        ASSERT_TRUE(server.waitForLine("LOGIN", 20s)) << "the stored 127.1 entry did not connect\n"
                                                      << service.diagnostics();
    }
    void TearDown() override {
        if (service.process().running()) {
            EXPECT_EQ(service.stop(15s), 0) << service.diagnostics();
        }
    }
    std::string answer(const std::string& command) {
        const Sent sent = sendCommand(command);
        EXPECT_EQ(sent.status, 0) << command;
        return sent.err;
    }

    TestServerProcess server;
    std::string serverEntry;
};

}  // namespace

TEST_F(ProgramListEntries, AManualEntryIsRemovedByTheTextThatAddedIt) {
    for (const ListCase& c : kManualEntries) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(answer(std::string("MANUAL HUB ADD,") + c.typed), "OK\n");
        EXPECT_EQ(answer("MANUAL HUB LIST"), serverEntry + "\n" + c.listed + "\n");
        EXPECT_EQ(answer(std::string("MANUAL HUB REMOVE,") + c.typed), "OK\n");
        EXPECT_EQ(answer("MANUAL HUB LIST"), serverEntry + "\n");
    }
}

// Each client reaches the server as "host:port" with the bare address, and each REMOVE REVERSE sends exactly
// one removal, of that same text, whether given the add's text or the one the server lists.
TEST_F(ProgramListEntries, AReverseClientReachesTheServerBareAndIsRemovedByOneRemovalOfThatText) {
    int removals = 0;
    for (const ReverseCase& c : kReverseClients) {
        SCOPED_TRACE(c.name);
        const size_t before = server.lines().size();
        EXPECT_EQ(answer(std::string("ADD REVERSE,") + kSerial + "," + c.added), "OK\n");
        EXPECT_TRUE(server.waitForLine(std::string("REVERSE_ADD client=") + c.listed, 10s, before));
        EXPECT_EQ(answer(std::string("LIST REVERSE,") + kSerial), std::string(c.listed) + "\n");
        EXPECT_EQ(answer(std::string("REMOVE REVERSE,") + kSerial + "," + c.removed), "OK\n");
        EXPECT_TRUE(server.waitForLine(std::string("REVERSE_REMOVE client=") + c.listed, 10s, before));
        // The list asked after the removal comes behind it on the link: no second removal came before.
        EXPECT_EQ(answer(std::string("LIST REVERSE,") + kSerial), "\n");
        ++removals;
        EXPECT_EQ(server.countLines("REVERSE_REMOVE"), removals);
    }
    EXPECT_EQ(server.countLines("REVERSE_ADD"), int(std::size(kReverseClients)));
}

namespace {

// A server whose reverse-client list is as long as such a list may be (about 1 MiB of text), from a file of
// options, as the service's one manual entry.
class ProgramLargeReverseList : public ServiceProgramTest {
protected:
    void SetUp() override {
        std::string options = "--serial " + std::string(kLargeListSerial) + "\n";
        for (int i = 0; list.size() < kListBytes; ++i) {
            const std::string client = "10." + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) +
                                       "." + std::to_string(i % 256) + ":7573";
            options += "--reverse-client " + client + "\n";
            list += (list.empty() ? "" : ",") + client;
        }
        const std::string optionsFile = dir.file("server-options.txt");
        testsupport::writeFile(optionsFile, options);
        ASSERT_TRUE(server.start({"-c", optionsFile}));
        service.writeConfig("[Settings]\nManualHubs=127.0.0.1:" + std::to_string(server.port()) + "\n");
        ASSERT_TRUE(service.startServing()) << service.diagnostics();
        ASSERT_TRUE(server.waitForLine("LOGIN", 20s)) << service.diagnostics();
    }
    void TearDown() override {
        if (service.process().running()) {
            EXPECT_EQ(service.stop(15s), 0) << service.diagnostics();
        }
    }

    static constexpr const char* kLargeListSerial = "BIGLIST-0001";
    static constexpr size_t kListBytes = 1000 * 1000;
    TestServerProcess server;
    std::string list;  // the server's list as it sends it
};

}  // namespace

// The whole list is the answer, each time it is asked (a list of that size once took most of the command's
// wait to cross the client, and often came after it: "FAILED").
TEST_F(ProgramLargeReverseList, TheWholeListIsTheAnswerEachTime) {
    for (int ask = 0; ask < 3; ++ask) {
        SCOPED_TRACE(ask);
        const Sent sent = sendCommand(std::string("LIST REVERSE,") + kLargeListSerial);
        EXPECT_EQ(sent.status, 0);
        EXPECT_EQ(sent.err.size(), list.size() + 1);
        EXPECT_TRUE(sent.err == list + "\n") << sent.err.substr(0, 80);
    }
}
