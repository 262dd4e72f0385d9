// A server sends a 50 MiB answer for its device in use, all but its last byte, while the program uses a
// device of another server: the other device's requests are all answered meanwhile, and both links stay up.
// And large answers, LZ4 or raw, reach the driver whole and byte for byte one after another (each decoded or
// received into the block the last one left). The service-mode program, test servers with one used device
// each, and the stand-in driver.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "support/UsbServiceRun.h"

using namespace std::chrono_literals;
using testsupport::readFile;

TEST(ProgramLargeAnswer, AnotherUsedDeviceIsAnsweredWhileA50MiBAnswerIsHeld) {
    testsupport::UsbServiceRun run(
        {{{"--serial", "SNLARGE", "--print-requests", "--device-ext", "address=5,vid=1,pid=2", "--fill", "52428800",
           "--fill-after-bind", "--fill-address", "5"},
          {"--serial", "SNOTHER", "--print-requests", "--device-ext", "address=6,vid=1,pid=3", "--compression-limit",
           "4294967295"}},
         "[AutoShare]\nAll=1\n[Transport]\nCompressionLimit=2147483647\nPingInterval=1\nPingTimeout=60\n"});
    ASSERT_TRUE(run.ready()) << run.failure();
    TestServerProcess& large = run.server(0);
    SimProcess& sim = run.driver();
    const std::string log = run.service().log();
    ASSERT_TRUE(run.service().start());
    ASSERT_TRUE(sim.waitRecords("ATTACH local=", 2, 60s)) << readFile(log);

    // The large answer's server has sent all of it but its last byte: the program holds it unfinished.
    ASSERT_TRUE(large.waitForLine("FILLED bytes=52428799", 60s)) << readFile(log);
    // Which local address is whose.
    const std::vector<std::string> locals = run.localsByServer();
    ASSERT_EQ(locals.size(), 2u) << readFile(log);
    const std::string otherLocal = locals[1];
    sim.command("bulk " + otherLocal + " 200 16384 4");
    const std::string bulk = sim.waitOutput("BULK", 60s);
    EXPECT_EQ(bulk.rfind("BULK count=200 ", 0), 0u) << bulk << "\n" << readFile(log);
    // Neither link was closed meanwhile.
    EXPECT_EQ(readFile(log).find("shutting down connection"), std::string::npos) << readFile(log);
    EXPECT_EQ(sim.countRecords("DETACH local="), 0) << readFile(log);
    EXPECT_EQ(run.terminate(30s), 0) << readFile(log);
}

namespace {

constexpr uint32_t largeAnswerBytes = 8000000;
constexpr uint32_t requestBytes = 512;

// What the stand-in driver's digest of an answer's data must be: the test server answers with the request's
// data (the driver's pattern, by its sequence number) and zeros after it, FNV-1a 64 over all of it.
std::string expectedDigest(uint32_t sequence) {
    uint64_t h = 14695981039346656037ull;
    for (uint32_t i = 0; i < largeAnswerBytes; ++i) {
        const unsigned char byte = i < requestBytes ? uint8_t(i * 7 + sequence) : 0;
        h = (h ^ byte) * 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// One field of a record line ("name=value").
std::string fieldOf(const std::string& line, const std::string& name) {
    const size_t at = line.find(" " + name + "=");
    if (at == std::string::npos) return "";
    const size_t from = at + name.size() + 2;
    return line.substr(from, line.find(' ', from) - from);
}

struct WholeAnswerCase {
    const char* name;
    std::vector<std::string> serverOptions;  // how the server frames its answers
};
void PrintTo(const WholeAnswerCase& c, std::ostream* out) { *out << c.name; }
class WholeLargeAnswers : public ::testing::TestWithParam<WholeAnswerCase> {};

}  // namespace

TEST_P(WholeLargeAnswers, ReachTheDriverByteForByteOneAfterAnother) {
    std::vector<std::string> server = {"--serial", "SNWHOLE", "--device-ext", "address=5,vid=1,pid=2",
                                       "--answer-bytes", std::to_string(largeAnswerBytes)};
    server.insert(server.end(), GetParam().serverOptions.begin(), GetParam().serverOptions.end());
    testsupport::UsbServiceRun run({{server}, "[AutoShare]\nAll=1\n", {"--digests"}});
    ASSERT_TRUE(run.ready()) << run.failure();
    SimProcess& sim = run.driver();
    const std::string log = run.service().log();
    ASSERT_TRUE(run.service().start());
    ASSERT_TRUE(sim.waitRecords("ATTACH local=", 1, 60s)) << readFile(log);
    const std::string local = run.attachedLocals().at(0);
    // One at a time: each answer has gone out (its block back in the pool) before the next one comes.
    constexpr int answers = 4;
    for (int i = 1; i <= answers; ++i) {
        sim.command("request " + local + " 18 " + std::to_string(requestBytes));
        sim.command("wait-answers " + std::to_string(i) + " 60000");
        ASSERT_EQ(sim.waitOutput("WAIT-", 70s), "WAIT-OK") << readFile(log);
    }
    int checked = 0;
    for (const std::string& record : sim.records()) {
        if (record.rfind("RX type=19 ", 0) != 0) continue;
        EXPECT_EQ(fieldOf(record, "dataLen"), std::to_string(largeAnswerBytes)) << record;
        const uint32_t sequence = uint32_t(std::strtoul(fieldOf(record, "p2").c_str(), nullptr, 10));
        EXPECT_EQ(fieldOf(record, "digest"), expectedDigest(sequence)) << record;
        ++checked;
    }
    EXPECT_EQ(checked, answers);
    EXPECT_EQ(readFile(log).find("shutting down connection"), std::string::npos) << readFile(log);
    EXPECT_EQ(run.terminate(30s), 0) << readFile(log);
}

INSTANTIATE_TEST_SUITE_P(
    Framing, WholeLargeAnswers,
    ::testing::Values(WholeAnswerCase{"Lz4", {}},
                      WholeAnswerCase{"Raw", {"--compression-limit", "4294967295"}}),
    [](const ::testing::TestParamInfo<WholeAnswerCase>& info) { return std::string(info.param.name); });
