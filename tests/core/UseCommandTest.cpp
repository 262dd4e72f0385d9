// "USE", "STOP USING" and the bulk stops through "Quorvane -t" against the service-mode program and a
// test USB server: the answers and exit statuses (also of two requests for one device), the reaction to
// each refusal of the server (message, retry, password), device passwords given, saved and sent by
// themselves, and the exit path.
#include <gtest/gtest.h>

#include <future>

#include "core/UseCommandRig.h"

using namespace std::chrono_literals;

namespace {
const std::string kStick = "1234:5678:7:Maker:Stick";  // vendor 0x1234, product 0x5678, address 7
const std::string kUse = "USE," + UseCommandRig::device(7);
// The stick held by another client (the server answers binds as told all the same): an auto-use rule
// does not use it by itself when the program starts.
const std::string kHeldStick = "address=7,vid=1234,pid=5678,product=Stick,state=3,clientId=other";

struct Refusal {
    const char* name;
    std::vector<std::string> serverArgs;  // the device and its answers
    std::string config;
    std::string command;
    int status;             // of "Quorvane -t"
    std::string answer;
    std::string logText;    // a line the program logs ("" for none)
    int bindRequests;       // the use requests the server receives in all
};

std::ostream& operator<<(std::ostream& out, const Refusal& row) { return out << row.name; }

class UseCommandRefusal : public ::testing::TestWithParam<Refusal> {};
}  // namespace

TEST(UseCommand, UseAndStopUsingWaitForTheServersRecord) {
    UseCommandRig rig;
    ASSERT_TRUE(rig.start({"--device", kStick}, "", {7})) << rig.failure();
    UseCommandRig::Answer used = rig.command(kUse);
    EXPECT_EQ(used.text, "OK");
    EXPECT_EQ(used.status, 0);
    EXPECT_TRUE(rig.server.waitForLine("REQ type=25 address=7"));
    EXPECT_NE(rig.command("DEVICE INFO," + UseCommandRig::device(7)).text.find("ADDRESS:"), std::string::npos);

    UseCommandRig::Answer stopped = rig.command("STOP USING," + UseCommandRig::device(7));
    EXPECT_EQ(stopped.text, "OK");
    EXPECT_EQ(stopped.status, 0);
    EXPECT_EQ(rig.countServerLines("REQ type=35 address=7"), 1);

    EXPECT_EQ(rig.command("USE,nohost.7").text, "ERROR: Invalid address");
    EXPECT_EQ(rig.command("STOP USING,testhub.local.x").text, "ERROR: invalid address");
    EXPECT_EQ(rig.stopProgram(), 0);
}

// Two "USE" requests for one free device both answer "OK" once it shows in use by this client. The server
// here sends a record only when the binding changes, so a request taken after the device came into use
// sees no new record: "OneAfterTheOther" makes that order certain (the second request is sent once the
// first has its answer), "BothAtOnce" sends them together, as scripts do, in whatever order they land.
struct TwoUses {
    const char* name;
    bool together;
};
static void PrintTo(const TwoUses& c, std::ostream* out) { *out << c.name; }

class UseCommandTwice : public ::testing::TestWithParam<TwoUses> {};

TEST_P(UseCommandTwice, BothAnswerOk) {
    UseCommandRig rig;
    ASSERT_TRUE(rig.start({"--device", kStick, "--push-changes-only"}, "", {7})) << rig.failure();
    UseCommandRig::Answer first, second;
    if (GetParam().together) {
        auto other = std::async(std::launch::async, [&] { return rig.command(kUse); });
        first = rig.command(kUse);
        second = other.get();
    } else {
        first = rig.command(kUse);
        second = rig.command(kUse);
    }
    EXPECT_EQ(first.text, "OK");
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(second.text, "OK") << rig.logText();
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(rig.stopProgram(), 0);
}

INSTANTIATE_TEST_SUITE_P(Timings, UseCommandTwice,
                         ::testing::Values(TwoUses{"OneAfterTheOther", false}, TwoUses{"BothAtOnce", true}),
                         [](const ::testing::TestParamInfo<TwoUses>& info) { return std::string(info.param.name); });

TEST(UseCommand, ADeviceInUseByAnotherClientFails) {
    UseCommandRig rig;
    ASSERT_TRUE(rig.start({"--device-ext", "address=7,vid=1234,pid=5678,product=Stick,state=3,clientId=other"}, "",
                          {7}))
        << rig.failure();
    UseCommandRig::Answer answer = rig.command(kUse);
    EXPECT_EQ(answer.text, "FAILED");
    EXPECT_EQ(answer.status, 1);
    EXPECT_EQ(rig.countServerLines("REQ type=25 address=7"), 1);
    EXPECT_TRUE(rig.waitForLog("You are not authorized to access this device."));
    EXPECT_EQ(rig.stopProgram(), 0);
}

TEST_P(UseCommandRefusal, AnswerMessageAndRetry) {
    const Refusal& row = GetParam();
    UseCommandRig rig;
    ASSERT_TRUE(rig.start(row.serverArgs, row.config, {7})) << rig.failure();
    UseCommandRig::Answer answer = rig.command(row.command);
    EXPECT_EQ(answer.text, row.answer) << rig.logText();
    EXPECT_EQ(answer.status, row.status);
    if (!row.logText.empty()) {
        EXPECT_TRUE(rig.waitForLog(row.logText)) << rig.logText();
    }
    EXPECT_EQ(rig.countServerLines("REQ type=25 address=7"), row.bindRequests) << rig.logText();
    EXPECT_EQ(rig.stopProgram(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    ServerAnswers, UseCommandRefusal,
    ::testing::Values(
        Refusal{"ErrorShowsTheMessage", {"--device", kStick, "--bind-result", "7:-1"}, "", kUse, 1, "FAILED",
                "There was a error using this device.", 1},
        // The bind is accepted, but the server never sends the record that shows the device in use.
        Refusal{"AcceptedWithoutARecordSaysWhatWasMissing", {"--device", kStick, "--no-push-records"}, "", kUse, 1,
                "FAILED",
                "answered FAILED: no record of device 7 on connection 1 came from its server showing it in use by "
                "this client within 3000 ms",
                1},
        Refusal{"ErrorUnderAnAutoUseRuleIsRetried",
                {"--device-ext", kHeldStick, "--bind-result", "7:-1,1"},
                "[General]\nRetryAutoUseDelaySec=1\n[AutoShare]\nSN1.22136.4660=1\n",
                kUse, 0, "OK", "Retrying to use device at address 7 on server Hub1 (127.0.0.1:", 2},
        Refusal{"NotAuthorized4", {"--device", kStick, "--bind-result", "7:-4"}, "", kUse, 1, "FAILED",
                "You are not authorized to access this device.", 1},
        Refusal{"NotAuthorized5", {"--device", kStick, "--bind-result", "7:-5"}, "", kUse, 1, "FAILED",
                "You are not authorized to access this device.", 1},
        Refusal{"TryAgainUsesTheDeviceWhenItIsFree", {"--device", kStick, "--bind-result", "7:-6,1"}, "", kUse, 0,
                "OK", "", 2},
        Refusal{"PasswordRequiredWithoutASavedOne",
                {"--device", kStick, "--password", "7:" + UseCommandRig::md5Hex("right")}, "", kUse, 1, "FAILED",
                "Device 7 on connection 1 needs a password: nobody can be asked in service mode", 1},
        // The test server takes a device's password before the device itself too.
        Refusal{"WrongPassword", {"--password", "7:" + UseCommandRig::md5Hex("right"), "--device", kStick}, "",
                kUse + ",wrong", 1, "FAILED",
                "The password for device 7 on connection 1 was wrong: nobody can be asked in service mode", 1},
        Refusal{"RightPassword", {"--password", "7:" + UseCommandRig::md5Hex("right"), "--device", kStick}, "",
                kUse + ",right", 0, "OK", "", 1}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST(UseCommand, ASavedPasswordIsSentByItselfAfterARestart) {
    const std::string password = "pa$$,word";  // "$" and "," must survive the stored list
    UseCommandRig rig;
    ASSERT_TRUE(rig.start({"--device", kStick, "--password", "7:" + UseCommandRig::md5Hex(password)}, "", {7}))
        << rig.failure();
    // The password prompt's "remember" box sends the save request, then the password with the use.
    EXPECT_EQ(rig.command("EVT,<AddressConnIdStringPayload eventId=\"82\" address=\"7\" connectionId=\"1\" "
                          "string=\"" + password + "\"/>").text,
              "OK");
    EXPECT_EQ(rig.command("EVT,<AddressConnIdStringPayload eventId=\"81\" address=\"7\" connectionId=\"1\" "
                          "string=\"" + password + "\"/>").text,
              "OK");
    ASSERT_TRUE(rig.server.waitForLine("PASSWORD address=7 ok=1")) << rig.logText();
    EXPECT_TRUE(testsupport::waitFor([&] { return rig.configText().find("PresavedPasswords=") != std::string::npos; },
                                     5s))
        << rig.configText();
    EXPECT_EQ(rig.stopProgram(), 0);

    // A new session asks for the password again: the saved one is sent without being given.
    ASSERT_TRUE(rig.restartProgram({7})) << rig.failure();
    UseCommandRig::Answer used = rig.command(kUse);
    EXPECT_EQ(used.text, "OK") << rig.logText();
    EXPECT_EQ(rig.countServerLines("PASSWORD address=7 ok=1"), 2);
    EXPECT_TRUE(rig.waitForLog("Sending presaved password for device 7 on connection 1"));
    EXPECT_EQ(rig.countServerLines("REQ type=25 address=7"), 3);  // 1, then 2 (refused, sent)
    EXPECT_EQ(rig.stopProgram(), 0);
}

// A saved password the server refuses is sent once; later uses do not send it again.
TEST(UseCommand, ASavedPasswordTheServerRefusesIsSentOnlyOnce) {
    UseCommandRig rig;
    ASSERT_TRUE(rig.start({"--device", kStick, "--password", "7:" + UseCommandRig::md5Hex("pa$$,word")},
                          "[General]\nPresavedPasswords=SN1.7,wrong\n", {7}))
        << rig.failure();
    EXPECT_EQ(rig.command(kUse).text, "FAILED");
    EXPECT_TRUE(rig.waitForLog("was refused; it is not sent again")) << rig.logText();
    EXPECT_EQ(rig.command(kUse).text, "FAILED");
    EXPECT_EQ(rig.countServerLines("PASSWORD address=7 ok=0"), 1);
    EXPECT_EQ(rig.countServerLines("REQ type=25 address=7"), 3);  // 2 (refused, sent), then 1
    EXPECT_EQ(rig.stopProgram(), 0);
}

TEST(UseCommand, StopUsingAllStopsEveryDeviceThisClientUses) {
    UseCommandRig rig;
    ASSERT_TRUE(rig.start({"--device", "1:2:5:Maker:One", "--device", "1:3:6:Maker:Two"}, "", {5, 6})) << rig.failure();
    EXPECT_EQ(rig.command("USE," + UseCommandRig::device(5)).text, "OK");
    EXPECT_EQ(rig.command("USE," + UseCommandRig::device(6)).text, "OK");
    EXPECT_EQ(rig.command("STOP USING ALL").text, "OK");
    EXPECT_TRUE(rig.server.waitForLine("REQ type=35 address=5"));
    EXPECT_TRUE(rig.server.waitForLine("REQ type=35 address=6"));
    EXPECT_EQ(rig.stopProgram(), 0);
}

// On the way out the devices are detached from the driver before the connection (and with it every use
// of this client at the server) ends.
TEST(UseCommand, TheExitPathDetachesEveryDeviceThisClientUses) {
    UseCommandRig rig;
    ASSERT_TRUE(rig.start({"--device", "1:2:5:Maker:One", "--device", "1:3:6:Maker:Two"}, "", {5, 6})) << rig.failure();
    EXPECT_EQ(rig.command("USE," + UseCommandRig::device(5)).text, "OK");
    EXPECT_EQ(rig.command("USE," + UseCommandRig::device(6)).text, "OK");
    EXPECT_EQ(rig.stopProgram(), 0);
    EXPECT_EQ(rig.driverRecords("DETACH").size(), 2u) << rig.logText();
    EXPECT_TRUE(rig.server.waitForLine("DISCONNECTED"));
}
