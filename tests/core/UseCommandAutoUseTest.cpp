// The auto-use commands through "Quorvane -t": each writes its rule keys (decimal ids, product id first)
// and the program then uses the matching device by itself as soon as another client frees it, at once or
// after "/General/AutoUseDelaySec"; "AUTO USE CLEAR ALL" removes every rule.
#include <signal.h>

#include <gtest/gtest.h>

#include "core/UseCommandRig.h"

using namespace std::chrono_literals;

namespace {
// Vendor 0x1234 (4660), product 0x5678 (22136) at address 7, held by another client until SIGUSR1.
const std::vector<std::string> kHeldStick = {"--device-ext",
                                             "address=7,vid=1234,pid=5678,product=Stick,state=3,clientId=other"};

struct Rule {
    const char* name;
    std::string command;
    std::vector<std::string> keys;  // lines of the AutoShare group afterwards
    std::string logText;            // logged when the rule uses the device ("" for none)
    int delaySec;                   // "/General/AutoUseDelaySec"
};

std::ostream& operator<<(std::ostream& out, const Rule& row) { return out << row.name; }

bool hasLine(const std::string& text, const std::string& line) {
    return ("\n" + text + "\n").find("\n" + line + "\n") != std::string::npos;
}

size_t lineIndex(UseCommandRig& rig, const std::string& text) { return size_t(rig.server().indexOf(text)); }

class UseCommandAutoUse : public ::testing::TestWithParam<Rule> {};
}  // namespace

TEST_P(UseCommandAutoUse, WritesItsKeysAndUsesTheDeviceWhenItIsFreed) {
    const Rule& row = GetParam();
    UseCommandRig rig;
    ASSERT_TRUE(rig.start(kHeldStick, "[General]\nAutoUseDelaySec=" + std::to_string(row.delaySec) + "\n", {7}))
        << rig.failure();
    UseCommandRig::Answer answer = rig.command(row.command);
    EXPECT_EQ(answer.text, "OK");
    EXPECT_EQ(answer.status, 0);
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            for (const std::string& key : row.keys)
                if (!hasLine(rig.configText(), key)) return false;
            return true;
        },
        5s))
        << rig.configText();
    EXPECT_EQ(rig.countServerLines("REQ type=25"), 0);  // the device is held by another client

    rig.server().signal(SIGUSR1);
    ASSERT_TRUE(rig.server().waitForLine("RELEASED address=7"));
    const auto released = std::chrono::steady_clock::now();
    ASSERT_TRUE(rig.server().waitForLine("REQ type=25 address=7", 10s)) << rig.logText();
    const auto waited = std::chrono::steady_clock::now() - released;
    EXPECT_GT(lineIndex(rig, "REQ type=25 address=7"), lineIndex(rig, "RELEASED address=7"));
    if (row.delaySec > 0) {
        EXPECT_GE(waited, std::chrono::seconds(row.delaySec) - 100ms);
    } else {
        // Well under the delay of the delayed row, so a rule without delay is not waiting for one.
        EXPECT_LT(waited, 2500ms);
    }
    if (!row.logText.empty()) {
        EXPECT_TRUE(rig.waitForLog(row.logText)) << rig.logText();
    }
    EXPECT_TRUE(testsupport::waitFor([&] { return rig.driverRecords("ATTACH").size() == 1; }, 10s));

    // Stopping the device switches its rule off, so that the rule does not take the device back.
    const std::string ruleOn = row.keys.front();
    EXPECT_EQ(rig.command("STOP USING," + UseCommandRig::device(7)).text, "OK");
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return hasLine(rig.configText(), ruleOn.substr(0, ruleOn.size() - 1) + "0"); }, 5s))
        << rig.configText();
    EXPECT_EQ(rig.countServerLines("REQ type=25 address=7"), 1);
    EXPECT_EQ(rig.stopProgram(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, UseCommandAutoUse,
    ::testing::Values(
        Rule{"Device", "AUTO USE DEVICE," + UseCommandRig::device(7),
             {"SN1.22136.4660=1", "SN1.22136.4660.7=0", "SN1.7=0"}, "", 0},
        Rule{"Port", "AUTO USE PORT," + UseCommandRig::device(7),
             {"SN1.7=1", "SN1.22136.4660.7=0", "SN1.22136.4660=0"}, "", 0},
        Rule{"DevicePort", "AUTO USE DEVICE PORT," + UseCommandRig::device(7),
             {"SN1.22136.4660.7=1", "SN1.22136.4660=0", "SN1.7=0"}, "", 0},
        Rule{"Hub", "AUTO USE HUB, Hub1 ", {"SN1=1"}, "Auto-using device 'Stick' at address 7 on server Hub1", 0},
        Rule{"All", "AUTO USE ALL", {"All=1"}, "Auto-using device 'Stick' at address 7 on server Hub1", 0},
        Rule{"DeviceAfterTheDelay", "AUTO USE DEVICE," + UseCommandRig::device(7), {"SN1.22136.4660=1"}, "", 3}),
    [](const ::testing::TestParamInfo<Rule>& info) { return std::string(info.param.name); });

TEST(UseCommandAutoUse, ClearAllRemovesEveryRule) {
    UseCommandRig rig;
    ASSERT_TRUE(rig.start(kHeldStick, "", {7})) << rig.failure();
    for (const std::string& command : {std::string("AUTO USE ALL"), std::string("AUTO USE HUB,Hub1"),
                                       "AUTO USE DEVICE," + UseCommandRig::device(7)})
        EXPECT_EQ(rig.command(command).text, "OK");
    ASSERT_TRUE(testsupport::waitFor([&] { return hasLine(rig.configText(), "SN1.22136.4660=1"); }, 5s))
        << rig.configText();
    EXPECT_TRUE(hasLine(rig.configText(), "All=1"));
    EXPECT_TRUE(hasLine(rig.configText(), "SN1=1"));

    EXPECT_EQ(rig.command("AUTO USE CLEAR ALL").text, "OK");
    EXPECT_TRUE(testsupport::waitFor([&] { return rig.configText().find("AutoShare") == std::string::npos; }, 5s))
        << rig.configText();
    EXPECT_EQ(rig.configText().find("SN1"), std::string::npos);

    // Freed now, the device stays free: the program has seen it free and asked for nothing.
    rig.server().signal(SIGUSR1);
    ASSERT_TRUE(rig.server().waitForLine("RELEASED address=7"));
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            return rig.command("DEVICE INFO," + UseCommandRig::device(7)).text.find("IN USE BY: NO ONE") !=
                   std::string::npos;
        },
        5s));
    EXPECT_EQ(rig.command("LIST").status, 0);
    EXPECT_EQ(rig.countServerLines("REQ type=25"), 0);
    EXPECT_EQ(rig.stopProgram(), 0);
}
