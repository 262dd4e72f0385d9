/*
 * Tests how BindAckReader reads bind answers: whether a descriptor set is one USB disk, that walks
 * over malformed or cut descriptors read as not a disk, and that speed, product name and
 * descriptors beyond the message's length read as absent. The descriptors helper builds a device
 * descriptor, a configuration and one interface with one endpoint per class given. The bindAck
 * helper wraps that set in an MSG_DEVICE_BIND_ACK of a chosen length.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/BindAckReader.h"

namespace {

// Device descriptor (class/subclass/protocol, configurations), then a configuration with the interfaces.
std::vector<unsigned char> descriptors(uint8_t deviceClass, uint8_t configurations, std::vector<uint8_t> interfaceClasses) {
    // 18-byte device descriptor; the test cases vary its class at offset 4 and its configuration
    // count at offset 17.
    std::vector<unsigned char> d = {18, 1, 0, 2, deviceClass, 0, 0, 64, 0x34, 0x12, 0x78, 0x56, 0, 1, 1, 2, 3, configurations};
    // 9-byte configuration descriptor at offset 18, with the number of interfaces at its byte 4.
    const std::vector<unsigned char> config = {9, 2, 0, 0, uint8_t(interfaceClasses.size()), 1, 0, 0x80, 50};
    d.insert(d.end(), config.begin(), config.end());
    for (size_t i = 0; i < interfaceClasses.size(); ++i) {
        // Each interface takes 9 bytes, with its class at byte 5, and is followed by one 7-byte
        // endpoint; for one interface the whole set is 18 + 9 + 9 + 7 = 43 bytes.
        const std::vector<unsigned char> interface = {9, 4, uint8_t(i), 0, 2, interfaceClasses[i], 6, 80, 0};
        const std::vector<unsigned char> endpoint = {7, 5, 0x81, 2, 0, 2, 0};
        d.insert(d.end(), interface.begin(), interface.end());
        d.insert(d.end(), endpoint.begin(), endpoint.end());
    }
    return d;
}

MessagePtr bindAck(const std::vector<unsigned char>& desc, uint8_t speed, uint32_t dataLen) {
    MessagePtr m(Message::allocate(MSG_DEVICE_BIND_ACK, dataLen));
    unsigned char* data = Message::data(m.get());
    // Each field is written only when the length covers it: with a length of 4 only the bound flag
    // is set and the speed is left out.
    if (dataLen >= 4) data[0] = 1;
    if (dataLen >= 5) data[4] = speed;
    // The descriptors start at offset 5 and are cut to what the length leaves, so a short length
    // gives a truncated set.
    if (dataLen > 5 && !desc.empty()) memcpy(data + 5, desc.data(), std::min<size_t>(desc.size(), dataLen - 5));
    return m;
}

}  // namespace

TEST(BindAckReader, UsbDiskTestByDescriptorSet) {
    struct Case {
        const char* name;
        std::vector<unsigned char> desc;
        bool disk;
    } cases[] = {
        {"single mass-storage interface", descriptors(0, 1, {8}), true},
        {"composite device", descriptors(0, 1, {8, 3}), false},
        {"hub class", descriptors(9, 1, {8}), false},
        {"two configurations", descriptors(0, 2, {8}), false},
        {"printer interface", descriptors(0, 1, {7}), false},
    };
    // Only a single configuration with a single mass-storage interface and no class on the device
    // counts. A second interface, the hub device class or a second configuration each make it
    // false.
    for (const Case& c : cases) EXPECT_EQ(BindAckReader::isUSBDisk(c.desc.data(), c.desc.size()), c.disk) << c.name;
}

TEST(BindAckReader, MalformedDescriptorWalksStopInsideTheData) {
    std::vector<unsigned char> zeroLength = descriptors(0, 1, {8});
    // Offset 18 is the configuration descriptor's length byte; a zero there must read as not a
    // disk.
    zeroLength[18] = 0;  // configuration descriptor of length 0
    EXPECT_FALSE(BindAckReader::isUSBDisk(zeroLength.data(), zeroLength.size()));
    std::vector<unsigned char> overlong = descriptors(0, 1, {8});
    // Offset 27 is the first interface's length byte; 200 reaches far past the 43 bytes of the
    // set.
    overlong[18 + 9] = 200;  // interface descriptor claims more bytes than there are
    EXPECT_FALSE(BindAckReader::isUSBDisk(overlong.data(), overlong.size()));
    const std::vector<unsigned char> full = descriptors(0, 1, {8});
    const size_t interfaceEnd = 18 + 9 + 9;  // the walk needs no more than this
    // Every length from 0 to 35, short of the first interface's end, must read as not a disk:
    // nothing past the given length may decide the answer.
    for (size_t cut = 0; cut < interfaceEnd; ++cut)
        EXPECT_FALSE(BindAckReader::isUSBDisk(full.data(), cut)) << "cut at " << cut;
}

TEST(BindAckReader, FieldsBeyondTheMessageReadAsAbsent) {
    const auto desc = descriptors(0, 1, {8});
    // A length of 4 covers only the bound flag: the speed reads 0, the name is empty and no disk
    // is found.
    MessagePtr shortAck = bindAck(desc, 3, 4);
    EXPECT_EQ(BindAckReader::deviceSpeed(shortAck.get()), 0);
    EXPECT_TRUE(BindAckReader::productName(shortAck.get()).empty());
    EXPECT_FALSE(BindAckReader::describesUsbDisk(shortAck.get()));

    // 30 descriptor bytes end 3 bytes into the interface, before its class at offset 32, so the
    // speed is read but no disk is found.
    MessagePtr cutDescriptors = bindAck(desc, 2, uint32_t(5 + 30));
    EXPECT_EQ(BindAckReader::deviceSpeed(cutDescriptors.get()), 2);
    EXPECT_FALSE(BindAckReader::describesUsbDisk(cutDescriptors.get()));

    MessagePtr whole = bindAck(desc, 2, uint32_t(5 + desc.size()));
    EXPECT_TRUE(BindAckReader::describesUsbDisk(whole.get()));
}

TEST(BindAckReader, ProductNameIsBoundedByTheMessage) {
    const uint32_t at = BindAckReader::productNameOffset;
    // The length leaves 64 bytes for the name, room for "Fast Disk" with its terminator.
    MessagePtr named = bindAck({}, 3, at + 64);
    memcpy(Message::data(named.get()) + at, "Fast Disk", 10);
    EXPECT_EQ(BindAckReader::productName(named.get()), "Fast Disk");
    // Only 4 bytes and no terminator: the name ends where the message does.
    MessagePtr unterminated = bindAck({}, 3, at + 4);
    memcpy(Message::data(unterminated.get()) + at, "ABCD", 4);
    EXPECT_EQ(BindAckReader::productName(unterminated.get()), "ABCD");
}
