// Auto-Use All in the background service on more devices than the virtual host controller has local
// addresses (251): the devices beyond them are used once and given back, and the rules leave them until an
// address frees; then each is used once more, as when its server first showed it. Each server counts the use
// requests (type 25) it receives per device.
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "core/UseCommandRig.h"

using namespace std::chrono_literals;

namespace {
constexpr uint32_t kFirst = 100;
constexpr uint32_t kFarmDevices = 252;  // with the second server's three, four more than the addresses
constexpr int kAddresses = 251;

// The use (or stop) requests a server received, by device address.
std::map<uint32_t, int> requestsByDevice(TestServerProcess& server, int type) {
    const std::string prefix = "REQ type=" + std::to_string(type) + " address=";
    std::map<uint32_t, int> counts;
    for (const std::string& line : server.lines())
        if (line.rfind(prefix, 0) == 0) ++counts[uint32_t(std::stoul(line.substr(prefix.size())))];
    return counts;
}

std::string farmDevices() {
    std::ostringstream list;
    for (uint32_t address = kFirst; address < kFirst + kFarmDevices; ++address)
        list << "1:2:" << address << ":Maker:Farm Stick " << address << "\n";
    return list.str();
}

// Every device the farm server was asked to stop, once it shows free again in the program: the reactions to
// their free records are then on the bus before the rename that follows, and reach the server before its
// NICKNAME line (the marker a test waits for).
void passTheFreeRecords(UseCommandRig& rig, const std::string& marker) {
    for (const auto& [address, stops] : requestsByDevice(rig.server(), 35)) {
        EXPECT_TRUE(testsupport::waitFor(
            [&, address = address] {
                return rig.command("DEVICE INFO," + UseCommandRig::device(address)).text.find("IN USE BY: NO ONE") !=
                       std::string::npos;
            },
            20s))
            << "device " << address;
    }
    ASSERT_EQ(rig.command("DEVICE RENAME," + UseCommandRig::device(kFirst) + "," + marker).text, "OK");
    ASSERT_TRUE(rig.server().waitForLine("NICKNAME address=" + std::to_string(kFirst) + " name=" + marker, 20s));
}

// How many devices of `counts` saw exactly `times` requests.
size_t devicesSeen(const std::map<uint32_t, int>& counts, int times) {
    size_t devices = 0;
    for (const auto& entry : counts) devices += entry.second == times;
    return devices;
}
}  // namespace

TEST(UseCommandAddressShortage, DevicesBeyondTheAddressesAreUsedOncePerShortage) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("farm.txt"), farmDevices());
    UseCommandRig rig;
    ASSERT_TRUE(rig.start({"--devices", dir.file("farm.txt")}, "", {kFirst, kFirst + kFarmDevices - 1}))
        << rig.failure();
    // A second server whose three devices take three addresses first, used by hand.
    TestServerProcess lab;
    ASSERT_TRUE(lab.start({"--serial", "SN2", "--name", "Lab", "--host-name", "lab2.local", "--print-requests",
                           "--push-records", "--device", "1:3:9:Maker:Disk", "--device", "1:3:10:Maker:Disk",
                           "--device", "1:3:11:Maker:Disk"}));
    ASSERT_EQ(rig.command("MANUAL HUB ADD,127.0.0.1:" + std::to_string(lab.port())).text, "OK");
    for (const char* device : {"lab2.local.9", "lab2.local.10", "lab2.local.11"}) {
        ASSERT_TRUE(testsupport::waitFor(
            [&] { return rig.command(std::string("DEVICE INFO,") + device).text.find("ADDRESS:") != std::string::npos; },
            30s))
            << device;
        ASSERT_EQ(rig.command(std::string("USE,") + device).text, "OK") << device << rig.logText();
    }

    // The farm under Auto-Use All: 248 attach, four are given back.
    ASSERT_EQ(rig.command("AUTO USE ALL").text, "OK");
    ASSERT_TRUE(testsupport::waitFor([&] { return rig.driverRecords("ATTACH").size() == size_t(kAddresses); }, 180s))
        << rig.driverRecords("ATTACH").size() << " attached";
    ASSERT_TRUE(testsupport::waitFor([&] { return rig.server().countLines("REQ type=35") >= 4; }, 60s))
        << rig.server().countLines("REQ type=35") << " stop requests";
    passTheFreeRecords(rig, "first");
    if (HasFatalFailure()) return;
    std::map<uint32_t, int> uses = requestsByDevice(rig.server(), 25);
    EXPECT_EQ(uses.size(), size_t(kFarmDevices));
    EXPECT_EQ(devicesSeen(uses, 1), size_t(kFarmDevices)) << "a device given back was used again";
    EXPECT_EQ(rig.server().countLines("REQ type=35"), 4);
    std::set<uint32_t> refused;
    for (const auto& entry : requestsByDevice(rig.server(), 35)) refused.insert(entry.first);

    // The second server goes: its three addresses free, and the rules run again for the four: three attach,
    // one is given back again, and waits as before.
    lab.stop();
    ASSERT_TRUE(testsupport::waitFor([&] { return rig.server().countLines("REQ type=35") >= 5; }, 60s))
        << rig.server().countLines("REQ type=35") << " stop requests\n"
        << rig.logText();
    ASSERT_TRUE(
        testsupport::waitFor([&] { return rig.driverRecords("ATTACH").size() == size_t(kAddresses + 3); }, 60s));
    passTheFreeRecords(rig, "second");
    if (HasFatalFailure()) return;
    uses = requestsByDevice(rig.server(), 25);
    EXPECT_EQ(devicesSeen(uses, 1), size_t(kFarmDevices - 4));
    EXPECT_EQ(devicesSeen(uses, 2), 4u) << "each device left waiting is used once when addresses free";
    for (uint32_t address : refused) EXPECT_EQ(uses[address], 2) << "device " << address;
    EXPECT_EQ(devicesSeen(requestsByDevice(rig.server(), 35), 2), 1u);

    // The user is told once a shortage; the log says when the rules run again. The second notice may reach the
    // log file after the server saw the stop request, so it is waited for, then counted once more.
    const auto noticesTold = [&rig] {
        const std::string text = rig.logText();
        size_t told = 0;
        for (size_t at = text.find("has no free address left"); at != std::string::npos;
             at = text.find("has no free address left", at + 1))
            ++told;
        return told;
    };
    EXPECT_TRUE(testsupport::waitFor([&] { return noticesTold() >= 2; }, 20s));
    const std::string log = rig.logText();
    EXPECT_EQ(noticesTold(), 2u) << log;
    EXPECT_NE(log.find("the auto-use rules run again for 4 device(s) that had none"), std::string::npos);
    EXPECT_EQ(rig.stopProgram(), 0);
}
