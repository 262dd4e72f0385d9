// The stand-in driver goes away while a device is used: the program stops using the device at its server, so the
// server and the program's state show it free, and the next "USE" opens a new driver channel and attaches it there.
#include <gtest/gtest.h>

#include "core/UseCommandRig.h"

using namespace std::chrono_literals;

namespace {
const std::string kDevice = UseCommandRig::device(7);

// The state byte of device 7 in the program's state report ("GET CLIENT STATE"): 1 free, 3 in use.
std::string stateOf7(UseCommandRig& rig) {
    const std::string xml = rig.command("GET CLIENT STATE").text;
    const size_t at = xml.find("address=\"7\"");
    const size_t state = at == std::string::npos ? at : xml.find("state=\"", at);
    return state == std::string::npos ? "?" : xml.substr(state + 7, xml.find('"', state + 7) - state - 7);
}
}  // namespace

TEST(UseCommandDriverLoss, ADriverThatGoesAwayEndsTheUseAndTheNextUseOpensANewChannel) {
    UseCommandRig rig;
    ASSERT_TRUE(rig.start({"--device", "1234:5678:7:Maker:Stick"}, "", {7})) << rig.failure();
    EXPECT_EQ(rig.command("USE," + kDevice).text, "OK");
    ASSERT_TRUE(testsupport::waitFor([&] { return rig.driverRecords("ATTACH").size() == 1; }, 10s));
    EXPECT_EQ(stateOf7(rig), "3");

    ASSERT_TRUE(rig.restartDriver());
    EXPECT_TRUE(rig.server().waitForLine("REQ type=35 address=7", 10s)) << rig.logText();  // stopped at the server
    EXPECT_TRUE(testsupport::waitFor([&] { return stateOf7(rig) == "1"; }, 10s)) << stateOf7(rig);  // shown free
    EXPECT_TRUE(rig.waitForLog("The connection to the driver was lost")) << rig.logText();

    EXPECT_EQ(rig.command("USE," + kDevice).text, "OK");
    EXPECT_TRUE(testsupport::waitFor([&] { return rig.driverRecords("ATTACH").size() == 1; }, 10s))
        << "attached in the new driver";
    EXPECT_TRUE(testsupport::waitFor([&] { return stateOf7(rig) == "3"; }, 10s)) << stateOf7(rig);
    EXPECT_EQ(rig.stopProgram(), 0);
}
