// How many devices of one server a link passes on: records of known devices and of new ones within the cap go
// on, a gone record makes room, the first record beyond the cap goes on and every later one beyond it is
// dropped, for the link's whole life. Each row is a sequence of records with the verdict on each.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>

#include "foundation/DeviceEvent.h"
#include "link/DeviceCap.h"

namespace {

struct CapCase {
    const char* name;
    size_t limit;
    // The records in order: "+N" a record of device N, "-N" the record that says device N is gone.
    std::string records;
    // The verdict on each record: '.' within, '!' the first beyond, 'x' beyond (dropped).
    std::string verdicts;
};

void PrintTo(const CapCase& c, std::ostream* os) { *os << c.name; }

char letter(DeviceCap::Verdict verdict) {
    switch (verdict) {
        case DeviceCap::Verdict::Within:
            return '.';
        case DeviceCap::Verdict::FirstBeyond:
            return '!';
        case DeviceCap::Verdict::Beyond:
            return 'x';
    }
    return '?';
}

std::string run(const CapCase& c) {
    DeviceCap cap(c.limit);
    std::istringstream in(c.records);
    std::string record;
    std::string verdicts;
    while (in >> record) verdicts += letter(cap.take(uint32_t(std::stoul(record.substr(1))), record[0] == '-'));
    return verdicts;
}

const CapCase capCases[] = {
    {"RecordsOfNewDevicesWithinTheCapGoOn", 3, "+1 +2 +3", "..."},
    {"RecordsOfKnownDevicesGoOnWhenTheCapIsFull", 2, "+1 +2 +1 +2 +2", "....."},
    {"TheFirstRecordBeyondTheCapGoesOnAndLaterOnesAreDropped", 2, "+1 +2 +3 +4 +5", "..!xx"},
    {"TheFirstBeyondDoesNotMakeItsDeviceKnown", 2, "+1 +2 +3 +3", "..!x"},
    {"AGoneDeviceMakesRoomForANewOne", 2, "+1 +2 -1 +3 +1", "....!"},
    {"AGoneRecordAlwaysGoesOnKnownOrNot", 1, "+1 +2 +3 -3 -9", ".!x.."},
    {"TheCapIsPassedOnceForTheLinksWholeLife", 1, "+1 +2 -1 +3 +4 -3 +4", ".!..x.."},
    {"WithNoRoomAtAllOnlyTheFirstRecordGoesOn", 0, "+1 +1 -1 +1", "!x.x"},
};

class DeviceCapRecords : public ::testing::TestWithParam<CapCase> {};

TEST_P(DeviceCapRecords, GiveTheVerdicts) { EXPECT_EQ(run(GetParam()), GetParam().verdicts); }

INSTANTIATE_TEST_SUITE_P(RecordSequences, DeviceCapRecords, ::testing::ValuesIn(capCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// A link keeps the program's cap of a server's devices: 4,096 devices, then the first beyond goes on.
TEST(DeviceCap, AServerLinkPassesOnMaxDevicesPerServer) {
    DeviceCap cap(maxDevicesPerServer);
    for (uint32_t address = 0; address < maxDevicesPerServer; ++address)
        ASSERT_EQ(cap.take(address, false), DeviceCap::Verdict::Within) << address;
    EXPECT_EQ(cap.known(), maxDevicesPerServer);
    EXPECT_EQ(cap.take(maxDevicesPerServer, false), DeviceCap::Verdict::FirstBeyond);
    EXPECT_EQ(cap.take(maxDevicesPerServer + 1, false), DeviceCap::Verdict::Beyond);
    EXPECT_EQ(cap.known(), maxDevicesPerServer) << "a device beyond the cap is never known";
}
