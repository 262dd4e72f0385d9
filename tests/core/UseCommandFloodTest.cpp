// A server that floods the program with device records of distinct addresses: commands keep being answered
// while the records arrive, only the first 4,096 devices are kept (with one log line; the records beyond are
// thrown away, so the link may pause), and the program ends
// on SIGTERM at once. (The precise figures, 200,000 records, answer times and memory, are measured in
// bench/bench_hostile_server.cpp, with the small-frame and client-message floods; the bounds here are generous
// on purpose.) A server that sends client messages or small frames as fast as the program takes them costs
// neither answers, nor memory, nor more than a few log lines a second, whether its texts repeat or not.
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
    // The records beyond the cap are thrown away: the server has sent them all, or its link has paused.
    EXPECT_TRUE(testsupport::waitFor([&] {
        return rig.server.waitForLine("FLOODED records=50000", 0s) ||
               rig.logText().find("its link is read more slowly") != std::string::npos;
    }, 120s));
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

// Floods of messages as fast as the program takes them: client messages for 20 s, the same text each time or
// a new text each time (the log then cannot fold repeats), and 300,000 small frames (a bare header: a type
// no client handles, records and messages without their data, server-ping answers nobody asked for). The
// log still grows by a few lines a second (the server's lines are bounded per connection), the first line
// of the flood is in it, commands are answered and resident memory stays put. The small frames are mostly
// thrown away: their link pauses once the server has spent its drop budget, so their server is held back and
// may not finish its flood; that case ends when the program says so. One case a test, so that each has its
// own time limit.
namespace {
struct MessageFlood {
    const char* name;
    std::vector<std::string> serverOptions;
    std::string floodedLine;  // the server's line once it has sent the flood, before its count
    std::string firstLine;    // the flood's first log line
    std::string counted;      // the text of the flood's log lines
    // Memory is compared with its value this long into the run (the flood has begun by then; the small
    // frames come in one burst, so they are compared with the start).
    std::chrono::seconds settle;
    std::string pausedLine = "";  // the program's line when the link pauses (the flood may not end), if it does
};
void PrintTo(const MessageFlood& c, std::ostream* out) { *out << c.name; }

class UseCommandFloodOfMessages : public testing::TestWithParam<MessageFlood> {};

const std::string floodText = "A message from a flooding server";
}  // namespace

TEST_P(UseCommandFloodOfMessages, CostsNeitherAnswersNorMemoryNorLog) {
    const MessageFlood& c = GetParam();
    UseCommandRig rig;
    // A small quarantine, so that the sanitizer's own holding of freed memory does not read as growth.
    rig.programEnvironment = {{"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0:quarantine_size_mb=4:intercept_tls_get_addr=0"}};
    std::vector<std::string> options = {"--device", "1234:5678:7:Maker:Stick"};
    options.insert(options.end(), c.serverOptions.begin(), c.serverOptions.end());
    ASSERT_TRUE(rig.start(options, "", {7})) << rig.failure();
    const auto begin = Clock::now();
    Clock::duration slowest{};
    long settledKb = -1, lastKb = -1;
    // Asked until the flood is over and for a few seconds more (frames still on their way are taken in).
    for (auto over = Clock::time_point::max(); Clock::now() < over && Clock::now() - begin < 60s;) {
        const bool paused = !c.pausedLine.empty() && rig.logText().find(c.pausedLine) != std::string::npos;
        if (over == Clock::time_point::max() && (paused || rig.server.waitForLine(c.floodedLine, 0s)))
            over = Clock::now() + 3s;
        const auto asked = Clock::now();
        EXPECT_EQ(rig.command("VERSION").status, 0);
        slowest = std::max(slowest, Clock::now() - asked);
        if (Clock::now() - begin < c.settle) continue;
        lastKb = rig.programResidentKb();
        if (settledKb < 0) settledKb = lastKb;
    }
    long sent = 0;
    if (c.pausedLine.empty()) {
        ASSERT_TRUE(rig.server.waitForLine(c.floodedLine, 30s));
        for (const std::string& line : rig.server.lines())
            if (line.rfind(c.floodedLine, 0) == 0) sent = std::atol(line.c_str() + c.floodedLine.size());
        EXPECT_GT(sent, 10000) << "a flood took place";
    } else {
        EXPECT_NE(rig.logText().find(c.pausedLine), std::string::npos) << "the link did not pause";
    }
    EXPECT_LT(slowest, 10s);
    EXPECT_GT(settledKb, 0);
    EXPECT_LT(lastKb - settledKb, 50 * 1024) << "resident memory grew from " << settledKb << " to " << lastKb << " KiB";
    const auto stopping = Clock::now();
    EXPECT_EQ(rig.stopProgram(), 0);
    EXPECT_LT(Clock::now() - stopping, 10s);
    // Read once the program has ended: a held-back count of left-out lines is written by then at the latest.
    const std::string log = rig.logText();
    EXPECT_NE(log.find("caused by the server were left out"), std::string::npos) << log.substr(0, 4000);
    EXPECT_NE(log.find(c.firstLine + "\n"), std::string::npos) << "the first line of the flood is seen";
    size_t lines = 0;
    for (size_t at = log.find(c.counted); at != std::string::npos; at = log.find(c.counted, at + 1)) ++lines;
    EXPECT_LT(lines, 100u) << sent << " messages";
}

INSTANTIATE_TEST_SUITE_P(
    Floods, UseCommandFloodOfMessages,
    testing::Values(MessageFlood{"ClientMessagesOfOneText",
                                 {"--flood-client-messages", "20"},
                                 "FLOODED client-messages=",
                                 floodText,
                                 floodText,
                                 4s},
                    MessageFlood{"ClientMessagesOfANewTextEach",
                                 {"--flood-client-messages", "20", "--flood-text-varies"},
                                 "FLOODED client-messages=",
                                 floodText + " #0",
                                 floodText,
                                 4s},
                    MessageFlood{"SmallFrames",
                                 {"--flood-small-frames", "300000"},
                                 "FLOODED small-frames=",
                                 "no handler function for msg 200",
                                 "ProtocolHandler)",
                                 0s,
                                 "the server sends much that is thrown away; its link is read more slowly"}),
    [](const testing::TestParamInfo<MessageFlood>& info) { return std::string(info.param.name); });
