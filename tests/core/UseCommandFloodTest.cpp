// A server that floods the program with device records of distinct addresses: commands keep being answered
// while the records arrive, only the first 4,096 devices are kept (with one log line), and the program ends
// on SIGTERM at once. (The precise figures, 200,000 records, answer times and memory, are measured in
// bench/bench_hostile_server.cpp; the bounds here are generous on purpose.)
#include <gtest/gtest.h>

#include <signal.h>

#include "core/UseCommandRig.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(UseCommandFlood, CommandsAreAnsweredWhileAServerFloodsDeviceRecords) {
    UseCommandRig rig;
    ASSERT_TRUE(rig.start({"--device", "1234:5678:7:Maker:Stick", "--flood-records", "50000"}, "", {7}))
        << rig.failure();
    Clock::duration slowest{};
    bool capped = false;
    const auto give_up = Clock::now() + 120s;
    while (!capped && Clock::now() < give_up) {
        const auto asked = Clock::now();
        EXPECT_EQ(rig.command("VERSION").status, 0);
        slowest = std::max(slowest, Clock::now() - asked);
        capped = rig.logText().find("shares more than 4096 devices") != std::string::npos;
    }
    EXPECT_TRUE(capped) << rig.logText().substr(0, 4000);
    EXPECT_TRUE(rig.server.waitForLine("FLOODED records=50000", 120s));
    const auto asked = Clock::now();
    EXPECT_NE(rig.command("DEVICE INFO," + UseCommandRig::device(100000)).text.find("ADDRESS:"), std::string::npos);
    slowest = std::max(slowest, Clock::now() - asked);
    EXPECT_EQ(rig.command("DEVICE INFO," + UseCommandRig::device(100000 + 4095)).text.find("ADDRESS:"), std::string::npos)
        << "the 4,097th device is not kept";
    EXPECT_LT(slowest, 30s);
    const auto stopping = Clock::now();
    EXPECT_EQ(rig.stopProgram(), 0);
    EXPECT_LT(Clock::now() - stopping, 10s);
}
