// The service-mode program with a test USB server in its manual list and the stand-in driver: auto-use
// rules use a free device by themselves, client hooks run around the bind in their order, and saved
// device passwords are sent by themselves (a refused one only once).
#include <signal.h>

#include <chrono>
#include <cstdio>

#include <gtest/gtest.h>
#include <mbedtls/md5.h>

#include "support/ChildProcess.h"
#include "support/ProgramEnvironment.h"
#include "support/TestServerProcess.h"

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::waitFor;

namespace {
// Lowercase hex of the MD5 digest, two characters per byte. Each snprintf writes a terminator that
// the next pair overwrites, and the last one ends the string in the 33rd byte.
std::string md5Hex(const std::string& text) {
    unsigned char digest[16];
    mbedtls_md5_ret(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

// One run of the program against one test server (serial SN1, device 1234:5678 at address 7).
struct UseProgram {
    // Order matters: the server must run before its port can go into the configuration, and the
    // driver simulator must print READY before the program is started against its socket.
    bool start(const std::vector<std::string>& serverArgs, const std::string& configExtra) {
        std::vector<std::string> args = {"--serial", "SN1", "--device", "1234:5678:7:Maker:Stick"};
        args.insert(args.end(), serverArgs.begin(), serverArgs.end());
        if (!server.start(args)) return false;
        testsupport::writeFile(dir.file("drv.script"), "sleep 600000\n");  // keeps it serving: stdin is empty
        if (!driver.start(testsupport::programPath("tools/qvhcd-sim"), {"--socket", dir.file("drv.sock"), "--record",
                                                                         dir.file("drv.rec"), "--script",
                                                                         dir.file("drv.script")}))
            return false;
        // Allows up to 10 s for the simulator to print READY.
        if (!waitFor([&] { return driver.stdoutText().find("READY") != std::string::npos; }, 10s)) return false;
        // The server is listed as a manual hub at its own port, followed by the test's own
        // sections.
        testsupport::writeFile(config, "[Settings]\nManualHubs=127.0.0.1:" + std::to_string(server.port()) + "\n" +
                                           configExtra);
        return run();
    }
    // Starts a new program process on the same directory, configuration and log.
    bool run() {
        program.reset(new ChildProcess);
        const std::map<std::string, std::string> env =
            testsupport::ProgramEnvironment(dir).with({{"QV_DRIVER_SOCKET", dir.file("drv.sock")}}).values();
        return program->start(testsupport::programPath("Quorvane"), {"-n", "-e", "-c", config, "-l", log}, env);
    }
    // Sends SIGTERM and waits up to 20 s for the exit result; the tests expect 0.
    int stop() {
        program->signal(SIGTERM);
        return program->wait(20s);
    }
    std::string hook(const std::string& word) { return "echo " + word + " >> '" + dir.file("trace") + "'"; }
    std::string trace() { return readFile(dir.file("trace")); }
    std::string logText() { return readFile(log); }

    TempDir dir;
    const std::string config = dir.file("qvui.ini"), log = dir.file("q.log");
    TestServerProcess server;
    ChildProcess driver;
    std::unique_ptr<ChildProcess> program;
};
}  // namespace

TEST(UseProgram, AutoUseAllUsesTheFreeDeviceWithHooksAroundTheBind) {
    UseProgram p;
    // Before-bind hooks at three levels and after-bind hooks at two; the sleep in the model hook
    // shows that the serial hook waits for it.
    const std::string events = "[AutoShare]\nAll=1\n[Events]\n"
                               "onClientBeforeBind.SN1=" + p.hook("before3") + "\n" +
                               "onClientBeforeBind.1234.5678=" + p.hook("before2") + "; sleep 0.3\n" +
                               "onClientBeforeBind.1234.5678.7.SN1=" + p.hook("before1") + "\n" +
                               "onClientAfterBind.1234.5678=" + p.hook("after2") + "\n" +
                               "onClientAfterBind.SN1=" + p.hook("after3") + "\n";
    ASSERT_TRUE(p.start({}, events));
    ASSERT_TRUE(p.server.waitForLine("RX type=25", 20s)) << p.logText() << p.program->stderrText();  // bind request
    // All three before-bind hooks run in order, but only the model-level after-bind hook runs, so
    // after3 must not appear.
    EXPECT_TRUE(waitFor([&] { return p.trace() == "before1\nbefore2\nbefore3\nafter2\n"; }, 10s)) << p.trace();
    // The simulator's record shows ATTACH once the bound device reaches the driver.
    EXPECT_TRUE(waitFor([&] { return readFile(p.dir.file("drv.rec")).find("ATTACH") != std::string::npos; }, 10s));
    const std::string log = p.logText();
    EXPECT_NE(log.find("Auto-using device 'Stick' at address 7 on server"), std::string::npos) << log;
    // The log names each hook with its command, followed by its exit status.
    EXPECT_NE(log.find("Executed /Events/onClientBeforeBind.1234.5678 \"echo before2"), std::string::npos) << log;
    EXPECT_NE(log.find("\" returned 0"), std::string::npos) << log;
    EXPECT_EQ(p.stop(), 0) << p.program->stderrText();
}

TEST(UseProgram, ASavedPasswordIsSentByItselfAndARefusedOneOnlyOnce) {
    {
        UseProgram p;
        // The file holds se\\,cret while the server expects the MD5 of se,cret, so the backslashes
        // must be gone from the password the program sends.
        ASSERT_TRUE(p.start({"--password", "7:" + md5Hex("se,cret")},
                            "[AutoShare]\nAll=1\n[General]\nPresavedPasswords=SN1.7,se\\\\,cret\n"));
        ASSERT_TRUE(p.server.waitForLine("PASSWORD address=7 ok=1", 20s)) << p.logText();
        EXPECT_TRUE(waitFor([&] { return readFile(p.dir.file("drv.rec")).find("ATTACH") != std::string::npos; }, 10s))
            << p.logText();
        EXPECT_NE(p.logText().find("Sending presaved password for device 7 on connection 1"), std::string::npos);
        EXPECT_EQ(p.stop(), 0);
    }
    UseProgram p;
    ASSERT_TRUE(p.start({"--password", "7:" + md5Hex("right")},
                        "[AutoShare]\nAll=1\n[General]\nPresavedPasswords=SN1.7,wrong\n"));
    // ok=0: the server refused the wrong password.
    ASSERT_TRUE(p.server.waitForLine("PASSWORD address=7 ok=0", 20s)) << p.logText();
    EXPECT_TRUE(waitFor([&] { return p.logText().find("was refused; it is not sent again") != std::string::npos; }, 10s))
        << p.logText();
    // Counts the server lines seen before stopping, so that only a DISCONNECTED line after this
    // point is accepted.
    const size_t seen = p.server.lines().size();
    EXPECT_EQ(p.stop(), 0);
    // The link's end reaches the server after all the program sent on it: the refused password went once.
    EXPECT_TRUE(p.server.waitForLine("DISCONNECTED", 10s, seen));
    // Exactly one password line over the whole run.
    EXPECT_EQ(p.server.countLines("PASSWORD address=7"), 1);
    // The all rule was switched off and written back to the configuration file.
    EXPECT_NE(readFile(p.config).find("All=0"), std::string::npos) << readFile(p.config);
}
