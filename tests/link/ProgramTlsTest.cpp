// The service-mode program reaching test servers over TLS through its manual list (a port listed in
// "/General/SSLPort"): it verifies the server against the configured CA, logs in and uses a device, shows the
// link as secure and prints the server certificate's description; refused links end with their log text and
// no login; a server that requires a client certificate gets the one selected for it; and "-t EXIT" with TLS
// links up ends promptly.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "support/ServiceProgramTest.h"
#include "support/ChildProcess.h"
#include "support/LoopbackSockets.h"
#include "support/SilentServer.h"
#include "support/TestCertificates.h"
#include "support/TestServerProcess.h"

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::readFile;
using testsupport::waitFor;

namespace {

class ProgramTls : public ServiceProgramTest {
protected:
    void SetUp() override { ASSERT_TRUE(certs.make()) << certs.failure(); }

    // Starts the program with `port` in its manual list and on the TLS port list, plus `general` lines.
    void startProgram(int port, const std::string& general, const std::string& extra = "") {
        service.writeConfig("[General]\nSSLPort=" + std::to_string(port) + "\n" + general +
                            "[Settings]\nManualHubs=127.0.0.1:" + std::to_string(port) + "\n" + extra);
        service.environment()["QV_DRIVER_SOCKET"] = dir.file("drv.sock");
        ASSERT_TRUE(service.start());
    }
    std::string caLine(const std::string& file) { return "SSLCAFile=" + file + "\n"; }
    void startDriver() {
        testsupport::writeFile(dir.file("drv.script"), "sleep 600000\n");
        ASSERT_TRUE(driver.start(testsupport::programPath("tools/qvhcd-sim"),
                                 {"--socket", dir.file("drv.sock"), "--record", dir.file("drv.rec"), "--script",
                                  dir.file("drv.script")}));
        ASSERT_TRUE(waitFor([&] { return driver.stdoutText().find("READY") != std::string::npos; }, 10s));
    }

    TestCertificates certs;
    TestServerProcess server;
    ChildProcess driver;
};

}  // namespace

TEST_F(ProgramTls, LogsInOverTlsUsesADeviceAndShowsTheServerCertificate) {
    startDriver();
    ASSERT_TRUE(server.start({"--serial", "SN1", "--device", "1234:5678:7:Maker:Stick", "--tls-cert", certs.server()}));
    startProgram(server.port(), caLine(certs.ca()), "[AutoShare]\nAll=1\n");
    ASSERT_TRUE(server.waitForLine("LOGIN", 20s)) << service.diagnostics();
    EXPECT_GE(server.indexOf("TLS_OK"), 0);
    ASSERT_TRUE(server.waitForLine("RX type=25", 10s)) << service.logText();  // the bind request of the auto-use
    EXPECT_TRUE(waitFor([&] { return readFile(dir.file("drv.rec")).find("ATTACH") != std::string::npos; }, 10s));

    const Sent state = sendCommand("GET CLIENT STATE");
    EXPECT_NE(state.err.find("secure=\"true\""), std::string::npos) << state.err;
    const Sent peer = sendCommand("GET_SSL_PEER_INFO_STRING,1");
    EXPECT_EQ(peer.status, 0);
    EXPECT_NE(peer.err.find("Test Hub Server"), std::string::npos) << peer.err;
    EXPECT_NE(peer.err.find("Quorvane Test CA"), std::string::npos) << peer.err;
    const std::string oneLine = peer.err.substr(0, peer.err.find_last_not_of('\n') + 1);
    EXPECT_EQ(oneLine.find('\n'), std::string::npos) << peer.err;

    // "-t EXIT" with the TLS link up ends within seconds, the server seeing the client leave.
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(sendCommand("EXIT").status, 0);
    EXPECT_EQ(service.process().wait(25s), 0) << service.diagnostics();
    // No wait for a TLS read time-out or the 30 s shut-down limit (generous: the machine is shared).
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 20s) << service.logText();
    EXPECT_TRUE(server.waitForLine("DISCONNECTED", 5s));
}

// ---- refused links ----------------------------------------------------------------------------------------

namespace {
enum class Peer { Tls, Stranger, Plain, Silent };
struct RefusedCase {
    const char* name;
    Peer peer;
    const char* ca;  // "ca", "missing" (a file that does not exist) or "" (setting empty)
    const char* clientCert;  // "" or "locked": the client certificate whose key is encrypted
    const char* expected;    // the log text; "%s" stands for host:port
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }
class ProgramTlsRefused : public ProgramTls, public ::testing::WithParamInterface<RefusedCase> {};

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}
}  // namespace

TEST_P(ProgramTlsRefused, EndsWithItsLogTextAndNoLogin) {
    const RefusedCase& c = GetParam();
    SilentServer silent;
    int port = silent.port;
    if (c.peer != Peer::Silent) {
        std::vector<std::string> args = {"--serial", "SN1"};
        if (c.peer == Peer::Tls) args.insert(args.end(), {"--tls-cert", certs.server()});
        if (c.peer == Peer::Stranger) args.insert(args.end(), {"--tls-cert", certs.strangerServer()});
        ASSERT_TRUE(server.start(args));
        port = server.port();
    }
    std::string general;
    if (std::string(c.ca) == "ca") general += caLine(certs.ca());
    if (std::string(c.ca) == "missing") general += caLine(dir.file("no-such-ca.pem"));
    if (std::string(c.clientCert) == "locked") general += "SSLClientCert=" + certs.lockedClient() + "\n";
    const auto begun = std::chrono::steady_clock::now();
    startProgram(port, general);

    std::string expected = replaceAll(c.expected, "%s", "127.0.0.1:" + std::to_string(port));
    expected = replaceAll(expected, "%c", certs.lockedClient());
    EXPECT_TRUE(service.waitForLog(expected, 20s)) << expected << "\n" << service.logText();
    if (c.peer == Peer::Silent) {
        EXPECT_GE(std::chrono::steady_clock::now() - begun, 4s);
    }
    EXPECT_EQ(server.indexOf("LOGIN"), -1);
    EXPECT_EQ(sendCommand("GET CLIENT STATE").err.find("state=\"3\""), std::string::npos);  // none logged in
}

INSTANTIATE_TEST_SUITE_P(
    RefusedPeers, ProgramTlsRefused,
    ::testing::Values(
        RefusedCase{"EmptyCaSetting", Peer::Tls, "", "",
                    "You must specify the SSLCAFile in the settings when connecting to %s. In the client right click "
                    "USB Hubs->Advanced Settings->Certificate Authority File"},
        RefusedCase{"UnreadableCaFile", Peer::Tls, "missing", "",
                    "Error -0x3e00 loading CA certificate when connecting to %s, PK - Read/write of file failed. "
                    "Double-check the setting USB Hubs->Advanced Settings->Certificate Authority File"},
        RefusedCase{"CertificateFromAnotherCa", Peer::Stranger, "ca", "",
                    "Error -0x2700 during SSL handshake when connecting to %s, X509 - Certificate verification failed"},
        RefusedCase{"PlainServerOnTheTlsPort", Peer::Plain, "ca", "", "during SSL handshake when connecting to %s, "},
        RefusedCase{"ServerSilentInTheHandshake", Peer::Silent, "ca", "",
                    "Error -0x6800 during SSL handshake when connecting to %s, SSL - The operation timed out"},
        RefusedCase{"EncryptedKeyAndNobodyToAsk", Peer::Tls, "ca", "locked",
                    "Error, password required for certificate %c, but none provided"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(ProgramTls, AServerRequiringAClientCertificateAcceptsTheSelectedOne) {
    ASSERT_TRUE(server.start({"--serial", "SN1", "--tls-cert", certs.server(), "--tls-ca", certs.ca()}));
    const std::string selection = "SSLClientCert=127.0.0.1:" + std::to_string(server.port()) + "|" + certs.client2() +
                                  "," + certs.client() + "\n";
    startProgram(server.port(), caLine(certs.ca()) + selection);
    ASSERT_TRUE(server.waitForLine("LOGIN", 20s)) << service.diagnostics();
    EXPECT_GE(server.indexOf("CLIENT_CERT CN=Client Two"), 0);
    EXPECT_TRUE(service.logHas("Using ClientSSLCert at " + certs.client2())) << service.logText();
}

// ---- certificate paths that name no regular file ----------------------------------------------------------

namespace {
struct OddFileCase {
    const char* name;
    bool asCa;         // the odd path is the CA file; else the client certificate (with a good CA)
    const char* kind;  // "fifo" or "directory"
};
void PrintTo(const OddFileCase& c, std::ostream* out) { *out << c.name; }
class ProgramTlsOddFile : public ProgramTls, public ::testing::WithParamInterface<OddFileCase> {};
}  // namespace

// A FIFO (with nobody writing) or a directory named as a certificate fails that link at once with a log
// line; the client goes on and "EXIT" ends it.
TEST_P(ProgramTlsOddFile, FailsTheLinkAtOnceAndExitEnds) {
    const OddFileCase& c = GetParam();
    const std::string odd = dir.file("odd.pem");
    if (std::string(c.kind) == "fifo")
        ASSERT_EQ(::mkfifo(odd.c_str(), 0600), 0);
    else
        ASSERT_EQ(::mkdir(odd.c_str(), 0700), 0);
    ASSERT_TRUE(server.start({"--serial", "SN1", "--tls-cert", certs.server()}));
    startProgram(server.port(), c.asCa ? caLine(odd) : caLine(certs.ca()) + "SSLClientCert=" + odd + "\n");
    const std::string what = c.asCa ? "CA certificate file " : "client certificate file ";
    EXPECT_TRUE(service.waitForLog("was not set up: the " + what + odd + " cannot be used: it is not a regular file",
                                   20s))
        << service.logText();
    EXPECT_TRUE(service.waitForLog(c.asCa ? "Error -0x3e00 loading CA certificate when connecting to 127.0.0.1:"
                                          : "Error -0x3e00 loading client certificate when connecting to 127.0.0.1:",
                                   20s))
        << service.logText();
    EXPECT_EQ(server.indexOf("LOGIN"), -1);
    EXPECT_EQ(sendCommand("EXIT").status, 0);
    EXPECT_EQ(service.process().wait(20s), 0) << service.diagnostics();
}

INSTANTIATE_TEST_SUITE_P(OddCaFiles, ProgramTlsOddFile,
                         ::testing::Values(OddFileCase{"FifoAsCaFile", true, "fifo"},
                                           OddFileCase{"DirectoryAsCaFile", true, "directory"},
                                           OddFileCase{"FifoAsClientCertificate", false, "fifo"},
                                           OddFileCase{"DirectoryAsClientCertificate", false, "directory"}),
                         [](const ::testing::TestParamInfo<OddFileCase>& info) { return std::string(info.param.name); });
