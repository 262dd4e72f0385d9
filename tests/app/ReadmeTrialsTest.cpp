// README's trials ("Trying it"), run word for word as a new user runs them from the top of a built tree:
// each test reads its trial's lines from README.md (ReadmeTrial) and runs them in order, waiting between
// lines for what the user waits for (a peer's ready line, the window, a device in the list), then checks
// what README says the user sees. Each runs in a private network namespace, so the trials' fixed ports are
// their own, with its own home, command interface and driver socket. A trial whose lines change in README
// changes here too: the count of lines is checked first.
#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>

#include <tinyxml2.h>

#include "ReadmeTrial.h"
#include "core/ClientModel.h"
#include "foundation/DeviceEvent.h"
#include "support/XvfbServer.h"

using namespace std::chrono_literals;
using testsupport::waitFor;

namespace {
// The record of device `address` of the server `host` in the client's state report (GET CLIENT STATE).
std::optional<DeviceEvent> deviceIn(const std::string& report, const std::string& host, uint32_t address) {
    tinyxml2::XMLDocument document;
    if (document.Parse(report.c_str()) != tinyxml2::XML_SUCCESS || !document.RootElement()) return std::nullopt;
    for (auto* server = document.RootElement()->FirstChildElement("server"); server;
         server = server->NextSiblingElement("server")) {
        const tinyxml2::XMLElement* connection = server->FirstChildElement("connection");
        const char* hostname = connection ? connection->Attribute("hostname") : nullptr;
        if (!hostname || host != hostname) continue;
        for (auto* d = server->FirstChildElement("device"); d; d = d->NextSiblingElement("device"))
            if (DeviceEvent record = DeviceEvent::fromXML(d); record.address == address) return record;
    }
    return std::nullopt;
}

// The label the window's tree gives device `address` of `host` now ("Stick (In use by you)", without the
// blank a device without a status text ends in); empty while the client does not list it.
std::string labelOf(ReadmeTrial& trial, const std::string& host, uint32_t address) {
    const std::optional<DeviceEvent> device = deviceIn(trial.ask("GET CLIENT STATE"), host, address);
    return device ? std::string(ClientModel::deviceLabel(*device).Strip(wxString::trailing).utf8_str()) : std::string();
}

std::string allLines(testsupport::PeerProcess& peer) {
    std::string text;
    for (const std::string& line : peer.lines()) text += line + "\n";
    return text;
}

// Runs lines [first, last) to their ends; the first that fails, with its error output (empty: all ran).
std::string runAll(ReadmeTrial& trial, size_t first, size_t last) {
    for (size_t line = first; line < last; ++line) {
        const ReadmeTrial::Ran ran = trial.run(line);
        if (ran.status != 0) return trial.lines()[line] + "\n" + ran.err;
    }
    return "";
}

// Waits until the client lists `device` ("Stick (testhub.local.9)"), as a user does before using it.
bool lists(ReadmeTrial& trial, const std::string& device) {
    return waitFor([&] { return trial.ask("LIST").find(device) != std::string::npos; }, 60s);
}

bool answers(ReadmeTrial& trial) {
    return waitFor([&] { return trial.ask("VERSION").find("5.4.7") != std::string::npos; }, 60s);
}

#define TRIAL_SANDBOX()                                          \
    TrialSandbox sandbox;                                        \
    if (!sandbox.ready()) GTEST_SKIP() << sandbox.why()
}  // namespace

// The lines that start a trial and leave it, in one shell from the top of a tree as a user runs them: the
// folder is made with "build" naming the tree's, the two settings point into it; leaving ends back at the top
// of the tree, the folder and the settings gone.
TEST(ReadmeTrials, ATrialsFolderIsMadeAndLeftAsReadmeSays) {
    ReadmeTrial start("start"), leave("leave");
    ASSERT_EQ(start.fault(), "");
    ASSERT_EQ(leave.fault(), "");
    ASSERT_EQ(start.lines().size(), 2u) << "README's start of a trial changed: follow it here";
    ASSERT_EQ(leave.lines().size(), 2u) << "README's end of a trial changed: follow it here";
    const std::string tree = start.file("tree");
    ASSERT_EQ(start.shell("mkdir -p " + tree + "/build").status, 0);
    std::string script = "cd " + tree + "\n";
    for (const std::string& line : start.lines()) script += line + "\n";
    script += "echo \"in=$PWD\"; echo \"T=$T\"; echo \"ipc=$QV_IPC_PATH\"; echo \"sock=$QV_DRIVER_SOCKET\"\n";
    script += "echo \"build=$(readlink build)\"\n";
    for (const std::string& line : leave.lines()) script += line + "\n";
    script += "echo \"out=$PWD\"; echo \"left=${T-none} ${QV_IPC_PATH-none} ${QV_DRIVER_SOCKET-none}\"\n";
    const ReadmeTrial::Ran ran = start.shell(script);
    ASSERT_EQ(ran.status, 0) << ran.err;
    auto said = [&](const std::string& key) {
        const size_t at = ("\n" + ran.out).find("\n" + key + "=");
        if (at == std::string::npos) return std::string();
        const size_t from = at + key.size() + 1;
        return ran.out.substr(from, ran.out.find('\n', from) - from);
    };
    const std::string folder = said("T");
    ASSERT_FALSE(folder.empty()) << ran.out;
    EXPECT_EQ(said("in"), folder);
    EXPECT_EQ(said("ipc"), folder + "/qvclient");
    EXPECT_EQ(said("sock"), folder + "/qvhcd.sock");
    EXPECT_EQ(said("build"), tree + "/build");
    EXPECT_EQ(said("out"), tree);
    EXPECT_EQ(said("left"), "none none none");
    EXPECT_EQ(::access(folder.c_str(), F_OK), -1) << folder << " is left";
}

TEST(ReadmeTrials, DesktopWindowAndADeviceUsedFromIt) {
    TRIAL_SANDBOX();
    testsupport::XvfbServer display;
    if (display.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    ReadmeTrial trial("desktop", display.display());
    ASSERT_EQ(trial.fault(), "");
    ASSERT_EQ(trial.lines().size(), 7u) << "README's desktop trial changed: follow it here";

    ASSERT_TRUE(trial.background(0, "LISTENING 7575")) << trial.lines()[0];
    // The stand-in driver as a background job: nothing on its standard input, and it serves on.
    testsupport::PeerProcess* driver = trial.background(1, "READY " + trial.file("drv.sock"));
    ASSERT_TRUE(driver) << trial.lines()[1];
    ASSERT_TRUE(driver->waitForLine("INPUT-ENDED"));
    ASSERT_TRUE(trial.background(2)) << trial.lines()[2];
    const std::string window = display.waitWindow("^Quorvane Client$", 60s);
    ASSERT_FALSE(window.empty()) << "the main window never showed";

    const ReadmeTrial::Ran added = trial.run(3);
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(added.err, "OK\n");
    ASSERT_TRUE(waitFor([&] { return labelOf(trial, "testhub.local", 9) == "Stick"; }, 60s))
        << trial.ask("GET CLIENT STATE");
    display.settle();
    EXPECT_TRUE(display.screenshot(testsupport::screenshotPath("trial-desktop-listed")));

    // The USE line answers OK once the server's record shows the device used here, as README says.
    std::string before = display.capture();
    const ReadmeTrial::Ran used = trial.run(4);
    EXPECT_EQ(used.status, 0) << used.err;
    EXPECT_EQ(used.err, "OK\n");
    EXPECT_EQ(labelOf(trial, "testhub.local", 9), "Stick (In use by you)");
    EXPECT_TRUE(display.waitForChangeDrawn(before));
    EXPECT_TRUE(display.screenshot(testsupport::screenshotPath("trial-desktop-in-use")));

    before = display.capture();
    const ReadmeTrial::Ran stopped = trial.run(5);
    EXPECT_EQ(stopped.err, "OK\n");
    EXPECT_EQ(labelOf(trial, "testhub.local", 9), "Stick");
    EXPECT_TRUE(display.waitForChangeDrawn(before));

    const ReadmeTrial::Ran exited = trial.run(6);
    EXPECT_EQ(exited.err, "OK\n");
    EXPECT_TRUE(waitFor([&] { return display.windows("^Quorvane Client$").empty(); }, 30s));
}

TEST(ReadmeTrials, TheServiceTwoServersAndItsLog) {
    TRIAL_SANDBOX();
    ReadmeTrial trial("service");
    ASSERT_EQ(trial.fault(), "");
    ASSERT_EQ(trial.lines().size(), 11u) << "README's service trial changed: follow it here";

    testsupport::PeerProcess* lab1 = trial.background(0, "LISTENING 7575");
    ASSERT_TRUE(lab1) << trial.lines()[0];
    testsupport::PeerProcess* lab2 = trial.background(1, "LISTENING 7576");
    ASSERT_TRUE(lab2) << trial.lines()[1];
    ASSERT_TRUE(trial.background(2, "READY")) << trial.lines()[2];
    ASSERT_TRUE(trial.background(3)) << trial.lines()[3];
    ASSERT_TRUE(answers(trial)) << "the service never answered";

    for (size_t line : {4u, 5u}) {
        const ReadmeTrial::Ran added = trial.run(line);
        EXPECT_EQ(added.err, "OK\n") << trial.lines()[line];
    }
    ASSERT_TRUE(lab1->waitForLine("LOGIN", 60s));
    ASSERT_TRUE(lab2->waitForLine("LOGIN", 60s));
    std::string list;
    EXPECT_TRUE(waitFor([&] {
        list = trial.run(6).err;
        return list.find("Stick (lab1.local.9)") != std::string::npos &&
               list.find("Disk (lab2.local.9)") != std::string::npos;
    }, 60s)) << list;
    EXPECT_NE(list.find("Lab 1 (lab1.local:7575)"), std::string::npos) << list;
    EXPECT_NE(list.find("Lab 2 (lab2.local:7576)"), std::string::npos) << list;

    // The second server's device, named by that server's host name.
    const ReadmeTrial::Ran used = trial.run(7);
    EXPECT_EQ(used.status, 0) << used.err;
    EXPECT_EQ(used.err, "OK\n");
    EXPECT_EQ(lab1->countLines("RX type=25"), 0) << "the first server got the use request";
    EXPECT_EQ(lab2->countLines("RX type=25"), 1);

    const ReadmeTrial::Ran unknown = trial.run(8);
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err.rfind("ERROR: Unknown IPC request", 0), 0u) << unknown.err;
    const ReadmeTrial::Ran grep = trial.run(9);
    EXPECT_EQ(grep.status, 0) << "no IPC request line in the log";
    EXPECT_NE(grep.out.find("IPC request: NO-SUCH-COMMAND"), std::string::npos) << grep.out;

    EXPECT_EQ(trial.run(10).err, "OK\n");
    EXPECT_TRUE(waitFor([&] { return trial.ask("VERSION").find("5.4.7") == std::string::npos; }, 30s));
}

TEST(ReadmeTrials, TlsWithACaAndAServerCertificateOfItsOwn) {
    TRIAL_SANDBOX();
    ReadmeTrial trial("tls");
    ASSERT_EQ(trial.fault(), "");
    ASSERT_EQ(trial.lines().size(), 11u) << "README's TLS trial changed: follow it here";

    ASSERT_EQ(runAll(trial, 0, 5), "");
    testsupport::PeerProcess* server = trial.background(5, "LISTENING 7574");
    ASSERT_TRUE(server) << trial.lines()[5];
    ASSERT_TRUE(trial.background(6, "READY")) << trial.lines()[6];
    ASSERT_TRUE(trial.background(7)) << trial.lines()[7];
    ASSERT_TRUE(answers(trial)) << "the service never answered";

    EXPECT_EQ(trial.run(8).err, "OK\n");
    ASSERT_TRUE(server->waitForLine("TLS_OK", 60s)) << testsupport::readFile(trial.file("tls.log"));
    ASSERT_TRUE(lists(trial, "Stick (testhub.local.9)")) << trial.ask("LIST");
    const ReadmeTrial::Ran used = trial.run(9);
    EXPECT_EQ(used.status, 0) << used.err;
    EXPECT_EQ(used.err, "OK\n");
    EXPECT_EQ(trial.run(10).err, "OK\n");
}

TEST(ReadmeTrials, TheHostLibraryPlayedByTheTestHost) {
    TRIAL_SANDBOX();
    testsupport::XvfbServer display;
    if (display.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    ReadmeTrial trial("hostlib", display.display());
    ASSERT_EQ(trial.fault(), "");
    ASSERT_EQ(trial.lines().size(), 5u) << "README's host library trial changed: follow it here";
    // The user's own home is elsewhere: the trial leaves nothing there.
    testsupport::TempDir userHome;
    trial.addEnvironment({{"HOME", userHome.path()}});

    ASSERT_EQ(trial.run(0).status, 0) << trial.lines()[0];
    ASSERT_TRUE(trial.background(1, "READY")) << trial.lines()[1];
    testsupport::PeerProcess* host = trial.background(2, "RESULT qvcStart true");
    ASSERT_TRUE(host) << trial.lines()[2];
    ASSERT_TRUE(answers(trial)) << "the client never answered";
    EXPECT_EQ(trial.run(3).err, "OK\n");
    // The user waits for the client's login in the server's event lines, then lets the host go on.
    ASSERT_TRUE(waitFor([&] { return testsupport::readFile(trial.file("server.events")).find("LOGIN") != std::string::npos; },
                        60s));
    ASSERT_TRUE(lists(trial, "Stick (testhub.local.9)")) << trial.ask("LIST");
    EXPECT_EQ(trial.run(4).status, 0);
    ASSERT_TRUE(host->waitForLine("DONE", 60s));
    // The list (its line breaks escaped onto one line), then the use.
    const int list = host->indexOf("RESULT qvcExec true output=Quorvane Client IPC, below are the available devices");
    ASSERT_GE(list, 0) << allLines(*host);
    EXPECT_NE(host->lines()[size_t(list)].find("Test Hub (testhub.local:7575)"), std::string::npos);
    EXPECT_NE(host->lines()[size_t(list)].find("--> Stick (testhub.local.9)"), std::string::npos);
    EXPECT_GT(host->indexOf("RESULT qvcExec true output=OK"), list) << allLines(*host);
    // The client's configuration is the trial folder's "~/.qvui", as README says, not the user's.
    EXPECT_NE(testsupport::readFile(trial.file(".qvui")).find("ManualHubs=127.0.0.1:7575"), std::string::npos);
    EXPECT_EQ(::access((userHome.path() + "/.qvui").c_str(), F_OK), -1) << "the trial wrote into the user's home";
}

TEST(ReadmeTrials, AServerReachedThroughTheRendezvousService) {
    TRIAL_SANDBOX();  // its own /run: the namespace "qv-trial" of the trial is this test's alone
    ReadmeTrial trial("rendezvous");
    ASSERT_EQ(trial.fault(), "");
    ASSERT_EQ(trial.lines().size(), 14u) << "README's rendezvous trial changed: follow it here";

    ASSERT_EQ(runAll(trial, 0, 4), "");
    ASSERT_TRUE(trial.background(4, "LISTENING 4433")) << trial.lines()[4];
    testsupport::PeerProcess* server = trial.background(5, "REGISTERED status=1");
    ASSERT_TRUE(server) << trial.lines()[5];
    ASSERT_TRUE(trial.background(6, "READY")) << trial.lines()[6];
    ASSERT_EQ(trial.run(7).status, 0) << trial.lines()[7];
    ASSERT_TRUE(trial.background(8)) << trial.lines()[8];
    ASSERT_TRUE(answers(trial)) << "the service never answered";

    EXPECT_EQ(trial.run(9).err, "OK\n");
    ASSERT_TRUE(server->waitForLine("LOGIN", 90s)) << testsupport::readFile(trial.file("rdv.log"));
    ASSERT_TRUE(lists(trial, "Stick (testhub.local.9)")) << trial.ask("LIST");
    const ReadmeTrial::Ran used = trial.run(10);
    EXPECT_EQ(used.status, 0) << used.err;
    EXPECT_EQ(used.err, "OK\n");
    EXPECT_EQ(trial.run(11).err, "OK\n");
    // The programs left in the namespace end before it goes.
    EXPECT_EQ(trial.run(12).status, 0) << trial.lines()[12];
    EXPECT_TRUE(waitFor([&] { return trial.shell("ip netns pids qv-trial").out.empty(); }, 10s))
        << "programs outlived the trial's kill line: " << trial.shell("ip netns pids qv-trial").out;
    // The stand-in driver too: it removes its socket when it ends.
    EXPECT_TRUE(waitFor([&] { return ::access(trial.file("drv.sock").c_str(), F_OK) != 0; }, 10s))
        << "the stand-in driver outlived the trial";
    EXPECT_EQ(trial.run(13).status, 0) << trial.lines()[13];
}
