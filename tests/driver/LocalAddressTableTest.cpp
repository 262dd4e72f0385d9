/*
 * Checks that the local address table gives each (server address, connection) pair a small local
 * address, reuses the lowest free slot, and maps it back. Also checks that registry text is
 * searched for plain disk names.
 */
#include <gtest/gtest.h>

#include "driver/LocalAddressTable.h"
#include "platform/UsbDiskRegistry.h"

TEST(LocalAddressTable, NewDevicesTakeTheLowestFreeAddressAndKeepIt) {
    LocalAddressTable table;
    // A fresh table hands out 4 first, so local addresses below 4 are never given out.
    EXPECT_EQ(table.compress(100, 1), 4);
    EXPECT_EQ(table.compress(200, 1), 5);
    EXPECT_EQ(table.compress(100, 1), 4);
    EXPECT_EQ(table.compress(100, 2), 6);  // same server address on another connection is another device
    uint32_t address = 5;
    // expand rewrites the address in place to the server address and returns its connection.
    EXPECT_EQ(table.expand(&address), 1);
    EXPECT_EQ(address, 200u);
}

TEST(LocalAddressTable, AKnownDeviceIsFoundBehindAFreedSlot) {
    LocalAddressTable table;
    table.compress(100, 1);
    table.compress(200, 2);
    table.removeConnection(1);
    EXPECT_EQ(table.compress(200, 2), 5);  // not moved into the free slot 4
    EXPECT_EQ(table.compress(300, 3), 4);  // the next new device takes it
}

TEST(LocalAddressTable, FullTableGivesZero) {
    LocalAddressTable table;
    // Connection 7's devices fill every slot, taking the local addresses from 4 upward.
    for (uint32_t i = 0; i < LocalAddressTable::slotCount; ++i) ASSERT_NE(table.compress(1000 + i, 7), 0);
    EXPECT_EQ(table.compress(5, 8), 0);
    EXPECT_EQ(table.compress(1000, 7), 4);  // existing devices still resolve
    table.removeDevice(1010, 7);
    // Device 1010 was the eleventh, so it held 4 + 10 = 14; freeing it gives 14 to the next new
    // device.
    EXPECT_EQ(table.compress(5, 8), 14);
}

TEST(LocalAddressTable, FreeAndOutOfRangeAddressesExpandToNothing) {
    LocalAddressTable table;
    table.compress(77, 9);
    // Covers 0 and 3 below the range, 5 never taken, and 254 and 255 beyond it. 0x105's low byte 5
    // is free too.
    for (uint32_t local : {0u, 3u, 5u, 254u, 255u, 0x105u}) {
        uint32_t address = local;
        EXPECT_EQ(table.expand(&address), 0) << local;
        EXPECT_EQ(address, 0u) << local;
    }
    uint32_t address = 0xAB04;  // only the low byte names the local address
    EXPECT_EQ(table.expand(&address), 9);
    EXPECT_EQ(address, 77u);
}

TEST(LocalAddressTable, RemovingAConnectionFreesOnlyItsAddresses) {
    LocalAddressTable table;
    table.compress(1, 1);
    table.compress(2, 2);
    table.compress(3, 1);
    // Connection 1 held two addresses; a second removal finds none left to free.
    EXPECT_EQ(table.removeConnection(1), 2u);
    EXPECT_EQ(table.removeConnection(1), 0u);
    EXPECT_EQ(table.usedCount(), 1u);
    EXPECT_EQ(table.find(2, 2), 5);
    EXPECT_EQ(table.find(1, 1), 0);
}

TEST(UsbDiskRegistryText, OnlyPlainDiskNamesUnderTheVirtualHostAreFound) {
    const std::string text = "disk1\t3\tQuorvane USB Host Controller\n"
                             "../x\t5\tQuorvane USB Host Controller\n"
                             "disk9\t5\tOther\n"
                             "disk6\t5\tQuorvane USB Host Controller\r\n"
                             "disk7\t5\tQuorvane USB Host Controller\n"
                             "broken line\n";
    // Of the id-5 lines, "../x" is not a plain name and disk9 is under another controller. The
    // first match, disk6, wins over disk7 despite its CRLF ending.
    EXPECT_EQ(UsbDiskRegistry::findInRegistryText(text, 5), "disk6");
    EXPECT_EQ(UsbDiskRegistry::findInRegistryText(text, 3), "disk1");
    EXPECT_EQ(UsbDiskRegistry::findInRegistryText(text, 4), "");
    // A 255-character name is rejected, while a slice name such as "disk12s1" counts as plain.
    EXPECT_FALSE(UsbDiskRegistry::isPlainDiskName(std::string(255, 'a')));
    EXPECT_TRUE(UsbDiskRegistry::isPlainDiskName("disk12s1"));
}
