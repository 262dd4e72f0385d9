// Driver peers that hold back: one that answers neither the open nor the login, and one that stops reading
// while a used device's traffic flows to it. The program keeps answering commands while the driver is opened,
// "USE" fails, and SIGTERM ends the program without waiting for the driver. (The exit times are measured in
// bench/bench_hostile_server.cpp; the bounds here are generous on purpose.)
#include <gtest/gtest.h>

#include <future>

#include "core/UseCommandRig.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {
const std::string kStick = "1234:5678:7:Maker:Stick";
const std::string kUse = "USE," + UseCommandRig::device(7);
const char* const kOpenTimedOut = "IOConnectCallMethod (open) error";
}  // namespace

TEST(UseCommandDriverStall, ASilentDriverHoldsNeitherCommandsNorTheExit) {
    UseCommandRig rig;
    rig.driverOptions = {"--silent"};
    ASSERT_TRUE(rig.start({"--device", kStick}, "", {7})) << rig.failure();

    // How long a command takes on this machine now: the open's 5 s answer limit can only show a command
    // answered while it waits when a command takes well under that.
    const auto idleAsked = Clock::now();
    EXPECT_EQ(rig.command("VERSION").status, 0);
    const bool fastEnoughToTell = Clock::now() - idleAsked < 2s;

    std::future<UseCommandRig::Answer> use = std::async(std::launch::async, [&] { return rig.command(kUse); });
    ASSERT_TRUE(testsupport::waitFor([&] { return rig.driverRecords("SELECTOR 0").size() == 1; }, 20s));
    // The open waits for the driver's answer off the main thread: commands are answered meanwhile.
    EXPECT_EQ(rig.command("VERSION").status, 0);
    if (fastEnoughToTell) {
        EXPECT_EQ(rig.logText().find(kOpenTimedOut), std::string::npos) << "answered only after the open gave up";
    }
    EXPECT_EQ(use.get().text, "FAILED");
    EXPECT_TRUE(rig.waitForLog(kOpenTimedOut, 20s)) << rig.logText();
    EXPECT_TRUE(rig.waitForLog("1 use request(s) dropped: the driver could not be opened", 20s)) << rig.logText();
    EXPECT_EQ(rig.countServerLines("REQ type=25"), 0) << "no use request reaches the server";

    // SIGTERM while a second open waits for the silent driver.
    std::future<UseCommandRig::Answer> again = std::async(std::launch::async, [&] { return rig.command(kUse); });
    ASSERT_TRUE(testsupport::waitFor([&] { return rig.driverRecords("SELECTOR 0").size() == 2; }, 20s));
    const auto stopping = Clock::now();
    EXPECT_EQ(rig.stopProgram(), 0);
    EXPECT_LT(Clock::now() - stopping, 10s);
    again.get();
}

TEST(UseCommandDriverStall, ADriverThatStopsReadingDoesNotHoldTheExit) {
    UseCommandRig rig;
    // Once the device is attached the driver stops reading and asks for 10 MiB that the server echoes back:
    // more than the driver socket's buffers hold (the client asks for a send buffer of 4 MiB).
    rig.driverScript = "wait-attached 1 60000\nstop-reading\n";
    for (int i = 0; i < 160; ++i) rig.driverScript += "request last 18 65536\n";
    rig.driverScript += "sleep 600000\n";
    ASSERT_TRUE(rig.start({"--device", kStick}, "", {7})) << rig.failure();
    EXPECT_EQ(rig.command(kUse).text, "OK");
    ASSERT_TRUE(testsupport::waitFor([&] { return rig.countServerLines("REQ type=18") == 160; }, 60s))
        << rig.logText();
    ASSERT_FALSE(rig.driverRecords("STOPPED-READING").empty());
    EXPECT_EQ(rig.command("VERSION").status, 0);

    const auto stopping = Clock::now();
    EXPECT_EQ(rig.stopProgram(), 0);
    EXPECT_LT(Clock::now() - stopping, 10s);
    EXPECT_NE(rig.logText().find("The driver takes no more messages; interrupting the driver channel"),
              std::string::npos)
        << rig.logText();
}
