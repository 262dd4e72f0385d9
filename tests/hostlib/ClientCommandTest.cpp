// Client commands through the library: the one-shot client's printout becomes the trimmed answer, device
// passwords never reach a record or error text, and against a real service-mode client with a test USB server
// the commands are answered.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "hostlib/HostProgram.h"
#include "support/ServiceProgram.h"
#include "support/TestServerProcess.h"

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::TempDir;

namespace {
// A stand-in client program: a shell script that records its arguments and runs `body`.
std::string scriptClient(const TempDir& dir, const std::string& body) {
    const std::string path = dir.file("client");
    // The script first writes each argument on its own line into "args", so a test can compare the
    // whole call with text such as "-t\nVERSION\n", and only then runs `body`.
    testsupport::writeFile(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + dir.file("args") + "'\n" + body + "\n");
    // Mode 0755 lets the host run the script directly as the client program.
    chmod(path.c_str(), 0755);
    return path;
}

// The one debug record of a command, or "" when there is none.
std::string commandRecord(const HostProgram& host) {
    // Returns the first matching DEBUG record in record order, so a later command record would not
    // be seen.
    for (const std::string& record : host.records("DEBUG"))
        if (record.find(" command: '") != std::string::npos) return record;
    return "";
}
}  // namespace

// What the one-shot client prints, and what the host gets back.
struct PrintoutCase {
    const char* name;
    std::string body;    // shell commands of the stand-in client
    std::string result;  // the host's "RESULT qvcExec" text
};
void PrintTo(const PrintoutCase& c, std::ostream* out) { *out << c.name; }

class HostLibraryPrintout : public ::testing::TestWithParam<PrintoutCase> {};

TEST_P(HostLibraryPrintout, BecomesTheTrimmedAnswer) {
    TempDir dir;
    const std::string client = scriptClient(dir, GetParam().body);
    HostProgram host;
    // Each step runs in order in one host process: "logger all" turns records on, "cinit" names
    // the client with two empty paths, "exec VERSION" sends the command and "error" reports
    // qvError and qvErrorMsg, which is why the later checks can read them.
    ASSERT_EQ(host.run({"logger", "all", "cinit", client, "", "", "exec", "VERSION", "error"}, HostProgram::environment(dir)), 0)
        << host.transcript();
    EXPECT_EQ(host.result("qvcExec"), GetParam().result) << host.transcript();
    // The host calls the client as "-t" followed by the command as one argument.
    EXPECT_EQ(testsupport::readFile(dir.file("args")), "-t\nVERSION\n");
    // Every case expects qvError "0", including "BlanksOnly" and "NothingPrinted", whose result
    // starts with "false".
    EXPECT_EQ(host.result("qvError"), "0") << "an empty answer sets no error";
    // The answer is the text after "output=" (7 characters): "true output=OK" gives "OK", and
    // "false output=" gives "", so the record must then end in "response: ''".
    const std::string answer = GetParam().result.substr(GetParam().result.find("output=") + 7);
    EXPECT_EQ(commandRecord(host), "libQuorvaneClient: Quorvane USB Client command: '" + client +
                                       "', args: '-t VERSION', response: '" + answer + "'");
}

// The host joins both streams in print order and trims blanks only at the ends: " 5.4.7\r\n"
// becomes "5.4.7", and blanks alone leave an empty answer, reported as "false". The 1000-byte case
// must come back whole.
INSTANTIATE_TEST_SUITE_P(
    Printouts, HostLibraryPrintout,
    ::testing::Values(
        PrintoutCase{"AnswerWithLineEndOnStandardError", "printf 'OK\\n' >&2", "true output=OK"},
        PrintoutCase{"AnswerOnStandardOutput", "printf ' 5.4.7\\r\\n'", "true output=5.4.7"},
        PrintoutCase{"BothStreamsInOrder", "printf 'first\\n'; printf 'second\\n' >&2", "true output=first\nsecond"},
        PrintoutCase{"BlanksOnly", "printf ' \\t\\n\\v\\f\\r' >&2", "false output="},
        PrintoutCase{"NothingPrinted", "true", "false output="},
        PrintoutCase{"BytesAboveAsciiStayAtTheEnds", "printf '\\303\\251 x \\303\\251\\n'", "true output=\xC3\xA9 x \xC3\xA9"},
        PrintoutCase{"LongerThanOneReadPiece", "head -c 1000 /dev/zero | tr '\\000' a",
                     "true output=" + std::string(1000, 'a')}),
    [](const auto& info) { return std::string(info.param.name); });

// A command as it may appear in the host's records and error texts.
struct MaskCase {
    const char* name;
    std::string command, shown;
};
void PrintTo(const MaskCase& c, std::ostream* out) { *out << c.name; }

class HostLibraryMasking : public ::testing::TestWithParam<MaskCase> {};

TEST_P(HostLibraryMasking, KeepsPasswordsOutOfRecordsAndErrorTexts) {
    TempDir dir;
    const std::string client = scriptClient(dir, "echo OK >&2");
    HostProgram host;
    // Two rounds: the existing script lets the first exec succeed and write its command record,
    // and the missing path makes the second exec fail, so qvErrorMsg holds the error text for the
    // same command.
    ASSERT_EQ(host.run({"logger", "all", "cinit", client, "", "", "exec", GetParam().command, "cinit",
                        dir.file("missing"), "", "", "exec", GetParam().command, "error"},
                       HostProgram::environment(dir)),
              0)
        << host.transcript();
    // The client still gets the command as it stands.
    EXPECT_EQ(testsupport::readFile(dir.file("args")), "-t\n" + GetParam().command + "\n");
    // The host quotes an argument with blanks in the records it joins.
    const std::string& shown = GetParam().shown;
    // Example: "DEVICE INFO,testhub.local.7" contains a blank, so the record must read "args: '-t
    // \"DEVICE INFO,testhub.local.7\"'"; masked commands without blanks appear unquoted.
    const std::string joined = shown.find(' ') == std::string::npos ? shown : "\"" + shown + "\"";
    EXPECT_NE(commandRecord(host).find("args: '-t " + joined + "'"), std::string::npos) << host.transcript();
    EXPECT_EQ(host.result("qvErrorMsg"),
              "Can't run Quorvane USB Client command: '" + GetParam().shown + "'.  Can't communicate to Quorvane client.");
    // Only cases whose shown form differs from the command carry the password, so only they are
    // checked for its absence.
    if (GetParam().shown != GetParam().command) {
        EXPECT_FALSE(host.anyLineContains("s3cret")) << host.transcript();
    }
}

// A USE keyword in any case masks its third field and everything after it, EVT masks its whole
// payload, and CONFIG_WRITE_STRING masks from the third field on; commands without a password pass
// through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Commands, HostLibraryMasking,
    ::testing::Values(MaskCase{"UseWithPassword", "USE,testhub.local.7,s3cret", "USE,testhub.local.7,***"},
                      MaskCase{"UseKeywordInAnyCase", "use,testhub.local.7,s3cret,more", "use,testhub.local.7,***"},
                      MaskCase{"UseWithoutPassword", "USE,testhub.local.7", "USE,testhub.local.7"},
                      MaskCase{"SerializedEvent", "EVT,<AddressConnIdStringPayload text=\"s3cret\"/>", "EVT,***"},
                      MaskCase{"ConfigurationText", "CONFIG_WRITE_STRING,/General/PresavedPasswords,SN1.7,s3cret",
                               "CONFIG_WRITE_STRING,/General/PresavedPasswords,***"},
                      MaskCase{"PlainCommand", "DEVICE INFO,testhub.local.7", "DEVICE INFO,testhub.local.7"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostLibraryCommands, WithoutARunningClientTheNotRunningTextIsTheAnswer) {
    TempDir dir;
    HostProgram host;
    ASSERT_EQ(host.run({"cinit", testsupport::programPath("Quorvane"), "", "", "exec", "VERSION", "error"},
                       HostProgram::environment(dir)),
              0)
        << host.transcript();
    const std::string result = host.result("qvcExec");
    // rfind with position 0 tests that the result starts with "true output=".
    EXPECT_EQ(result.rfind("true output=", 0), 0u) << result;
    EXPECT_NE(result.find("not running"), std::string::npos) << result;
    // A "not running" answer is still a successful exec, so no error is set.
    EXPECT_EQ(host.result("qvError"), "0");
}

TEST(HostLibraryCommands, AnEndpointPathTooLongToHonourIsTheAnswer) {
    TempDir dir;
    HostProgram host;
    auto environment = HostProgram::environment(dir);
    // "/tmp/" plus 50 characters is 55 characters, one more than the 54 the expected answer
    // allows.
    environment["QV_IPC_PATH"] = "/tmp/" + std::string(50, 'p');
    ASSERT_EQ(host.run({"cinit", testsupport::programPath("Quorvane"), "", "", "exec", "VERSION"}, environment), 0)
        << host.transcript();
    EXPECT_EQ(host.result("qvcExec"), "true output=ERROR: QV_IPC_PATH is too long (55 characters, at most 54): " +
                                          environment["QV_IPC_PATH"]);
}

// The service-mode program with a test USB server (two devices) in its manual list and the stand-in driver.
class HostLibraryServiceClient : public ::testing::Test {
protected:
    void SetUp() override {
        // The server announces serial SN1 and hub name Hub1 with two devices; "Stick" and "Locked"
        // are what the LIST checks later look for.
        ASSERT_TRUE(server.start({"--serial", "SN1", "--name", "Hub1", "--push-records", "--device", "1234:5678:7:Maker:Stick",
                                  "--device", "1234:5679:8:Maker:Locked"}));
        // The simulator's script only sleeps, so the driver keeps its socket open for the whole
        // test.
        testsupport::writeFile(dir.file("drv.script"), "sleep 600000\n");  // keeps the driver serving
        ASSERT_TRUE(driver.start(testsupport::programPath("tools/qvhcd-sim"),
                                 {"--socket", dir.file("drv.sock"), "--script", dir.file("drv.script")}));
        // The client is started only after the driver prints READY, so its driver socket exists
        // when the client connects.
        ASSERT_TRUE(testsupport::waitFor([&] { return driver.stdoutText().find("READY") != std::string::npos; }, 10s));
        client.writeConfig("[Settings]\nManualHubs=127.0.0.1:" + std::to_string(server.port()) + "\n");
        client.environment() = HostProgram::environment(dir);
        client.environment()["QV_DRIVER_SOCKET"] = dir.file("drv.sock");
        ASSERT_TRUE(client.start());
        // Polls LIST for up to 30 s until the server's devices reach the client, so the host's
        // commands meet a filled device list.
        ASSERT_TRUE(testsupport::waitFor([&] { return client.send("LIST").err.find("Stick") != std::string::npos; }, 30s))
            << client.diagnostics();
    }
    // The service client must exit with status 0 when stopped.
    void TearDown() override { EXPECT_EQ(client.stop(), 0) << client.diagnostics(); }

    // Declared first, so it is destroyed last, after every process that uses its files.
    TempDir dir;
    TestServerProcess server;
    ChildProcess driver;
    testsupport::ServiceProgram client{dir};  // ends before the driver
};

TEST_F(HostLibraryServiceClient, AnswersVersionListAndUse) {
    HostProgram host;
    // The four exec results are read back by index 0 to 3 in this order.
    ASSERT_EQ(host.run({"logger", "all", "cinit", testsupport::programPath("Quorvane"), "", "", "exec", "VERSION",
                        "exec", "LIST", "exec", "USE,testhub.local.7", "exec", "USE,testhub.local.8,s3cret"},
                       client.environment()),
              0)
        << host.transcript();
    EXPECT_EQ(host.result("qvcExec", 0), "true output=5.4.7");
    const std::string list = host.result("qvcExec", 1);
    EXPECT_EQ(list.rfind("true output=", 0), 0u) << list;
    // LIST names the hub with its host name and the server's actual port.
    EXPECT_NE(list.find("Hub1 (testhub.local:" + std::to_string(server.port()) + ")"), std::string::npos) << list;
    EXPECT_NE(list.find("Stick"), std::string::npos) << list;
    EXPECT_NE(list.find("Locked"), std::string::npos) << list;
    EXPECT_EQ(host.result("qvcExec", 2), "true output=OK") << host.transcript();
    EXPECT_TRUE(server.waitForLine("RX type=25", 10s));  // the use request reached the server

    // The password goes to the client, never into the host's records.
    EXPECT_NE(host.result("qvcExec", 3), "<none>");
    bool masked = false;
    for (const std::string& record : host.records("DEBUG"))
        masked |= record.find("args: '-t USE,testhub.local.8,***'") != std::string::npos;
    EXPECT_TRUE(masked) << host.transcript();
    EXPECT_FALSE(host.anyLineContains("s3cret")) << host.transcript();
}
