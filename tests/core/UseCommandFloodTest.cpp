// A server that floods the program with device records of distinct addresses: commands keep being answered
// while the records arrive, only the first 4,096 devices are kept (with one log line), and the program ends
// on SIGTERM at once. (The precise figures, 200,000 records, answer times and memory, are measured in
// bench/bench_hostile_server.cpp; the bounds here are generous on purpose.) A server that sends client messages
// as fast as the program takes them costs neither answers, nor memory, nor more than a few log lines a second,
// whether its texts repeat or not.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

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
        const UseCommandRig::Answer version = rig.command("VERSION");
        EXPECT_EQ(version.status, 0) << version.text;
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

// Client messages as fast as the program takes them, the same text each time or a new text each time (the
// log then cannot fold repeats): the log still grows by a few lines a second (the server's lines are bounded
// per connection), and the first messages of the flood are in it.
TEST(UseCommandFlood, AClientMessageFloodCostsNeitherAnswersNorMemoryNorLog) {
    const std::string text = "A message from a flooding server";
    struct Case {
        const char* name;
        std::vector<std::string> serverOptions;
        std::string firstLine;  // the first message's line
    };
    const Case cases[] = {
        {"the same text", {}, text},
        {"a new text each time", {"--flood-text-varies"}, text + " #0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseCommandRig rig;
        // A small quarantine, so that the sanitizer's own holding of freed memory does not read as growth.
        rig.programEnvironment = {{"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0:quarantine_size_mb=4"}};
        std::vector<std::string> options = {"--device", "1234:5678:7:Maker:Stick", "--flood-client-messages", "20"};
        options.insert(options.end(), c.serverOptions.begin(), c.serverOptions.end());
        ASSERT_TRUE(rig.start(options, "", {7})) << rig.failure();
        const auto begin = Clock::now();
        Clock::duration slowest{};
        long settledKb = -1, lastKb = -1;
        while (!rig.server.waitForLine("FLOODED client-messages=", 0s) && Clock::now() - begin < 60s) {
            const auto asked = Clock::now();
            EXPECT_EQ(rig.command("VERSION").status, 0);
            slowest = std::max(slowest, Clock::now() - asked);
            if (Clock::now() - begin < 4s) continue;
            lastKb = rig.programResidentKb();
            if (settledKb < 0) settledKb = lastKb;
        }
        ASSERT_TRUE(rig.server.waitForLine("FLOODED client-messages=", 30s));
        long sent = 0;
        for (const std::string& line : rig.server.lines())
            if (line.rfind("FLOODED client-messages=", 0) == 0) sent = std::atol(line.c_str() + 24);
        EXPECT_GT(sent, 10000) << "a flood took place";
        EXPECT_LT(slowest, 10s);
        EXPECT_GT(settledKb, 0);
        EXPECT_LT(lastKb - settledKb, 50 * 1024) << "resident memory grew from " << settledKb << " to " << lastKb << " KiB";
        ASSERT_TRUE(rig.waitForLog("caused by the server were left out", 10s)) << rig.logText().substr(0, 4000);
        const std::string log = rig.logText();
        EXPECT_NE(log.find(c.firstLine + "\n"), std::string::npos) << "the first message is seen";
        size_t lines = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++lines;
        EXPECT_LT(lines, 100u) << sent << " messages";
        const auto stopping = Clock::now();
        EXPECT_EQ(rig.stopProgram(), 0);
        EXPECT_LT(Clock::now() - stopping, 10s);
    }
}
