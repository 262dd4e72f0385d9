#include <gtest/gtest.h>

#include "core/AutoUseLevels.h"
#include "foundation/ConnectionEvent.h"
#include "foundation/DeviceEvent.h"
#include "support/FakeApplication.h"

namespace {
DeviceEvent device(uint32_t address, uint16_t idProduct = 0x5678) {
    DeviceEvent record;
    record.address = address;
    record.idVendor = 0x1234;
    record.idProduct = idProduct;
    return record;
}
}  // namespace

// The levels come out the same whether the rules are listed at once or read key by key; names compare
// ignoring case, as the configuration's lookups do, and only "1" turns a rule on.
TEST(AutoUseLevels, FirstCoveringLevelListedOrReadKeyByKey) {
    for (bool refuse : {false, true}) {
        FakeApplication app;
        app.refuseGroupReads = refuse;
        app.set("/AutoShare/sn1.22136.4660.3", "1");
        app.set("/AutoShare/SN1.22136.4660", "1");
        app.set("/AutoShare/Sn1.4", "1");
        app.set("/AutoShare/SN1.5", "0");
        app.set("/AutoShare/SN1.5/Deeper", "1");
        app.set("/AutoShare/SN2", "1");
        ConnectionEvent first, second;
        first.serverSerial = "SN1";
        second.serverSerial = "SN2";
        AutoUseLevels levels(app);
        levels.selectServer(first);
        EXPECT_FALSE(levels.serverRuleOn());
        EXPECT_STREQ(levels.levelOf(device(3)), "devicePort") << refuse;
        EXPECT_STREQ(levels.levelOf(device(5)), "device") << refuse;
        EXPECT_STREQ(levels.levelOf(device(4, 9)), "port") << refuse;
        EXPECT_EQ(levels.levelOf(device(5, 9)), nullptr) << refuse;
        levels.selectServer(second);
        EXPECT_TRUE(levels.serverRuleOn());
        EXPECT_STREQ(levels.levelOf(device(5, 9)), "server") << refuse;
        app.set("/AutoShare/ALL", "1");
        AutoUseLevels again(app);
        again.selectServer(first);
        EXPECT_STREQ(again.levelOf(device(5, 9)), "all") << refuse;
    }
}
