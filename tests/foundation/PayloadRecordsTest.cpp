// Constructors and copies of the payload records.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/ConnectionEvent.h"
#include "foundation/EncryptedRequest.h"
#include "foundation/GetPasswordPayload.h"
#include "foundation/RemoteExecResponse.h"
#include "foundation/ServerConfigChangedEvent.h"
#include "foundation/StartServerAdminPayload.h"
#include "foundation/ToggleAutoUsePayload.h"
#include "foundation/ToggleNexlumePayload.h"

// Runs the same checks for an empty, a one-byte and a large block; iota fills byte i with 7 + i,
// wrapping past 255 in the large block, so any lost or shifted byte shows.
TEST(PayloadRecords, ByteBlocksAreOwnedCopies) {
    for (const int size : {0, 1, 5000}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> bytes(size);
        std::iota(bytes.begin(), bytes.end(), uint8_t(7));
        auto first = std::make_unique<StartServerAdminPayload>(bytes.data(), size, 3, "Hub");
        bytes.assign(bytes.size(), 0);  // the sender's buffer may change at once
        StartServerAdminPayload copy(*first);
        first.reset();  // destroying the original leaves the copy intact
        ASSERT_EQ(copy.size(), size);
        EXPECT_EQ(copy.connectionId, 3);
        EXPECT_EQ(copy.serverName, "Hub");
        // Compared as uint8_t so the expected value wraps the same way as the filled bytes, e.g. i
        // = 249 gives 7 + 249 = 256, which is 0.
        for (int i = 0; i < size; ++i) ASSERT_EQ(copy.data()[i], uint8_t(7 + i));
        if (size == 0) {
            // An empty block is expected to hold no buffer at all rather than a zero-length one.
            EXPECT_EQ(copy.data(), nullptr);
        }
    }
}

TEST(PayloadRecords, ByteBlocksRefuseBadLengths) {
    const uint8_t bytes[3] = {1, 2, 3};
    // A negative length and a null source with a positive length are both expected to give an
    // empty request instead of a copy.
    EXPECT_EQ(EncryptedRequest(bytes, -1, 2).length(), 0);
    EXPECT_EQ(EncryptedRequest(nullptr, 3, 2).length(), 0);
    // other starts with a shorter block, so the assignment must replace both length and buffer;
    // the differing pointers show it got its own copy rather than sharing response's.
    RemoteExecResponse response(bytes, 3);
    RemoteExecResponse other(bytes, 1);
    other = response;
    ASSERT_EQ(other.length(), 3);
    EXPECT_NE(other.data(), response.data());
    EXPECT_EQ(other.data()[2], 3);
}

// Self-assignment through a const reference must keep every field, checked on three kinds of
// member: plain numbers, an owned byte block and text.
TEST(PayloadRecords, AssigningToItselfKeepsTheRecord) {
    ToggleAutoUsePayload toggle("S", "N", "I", 0x0002, 0x1234, 9, 4, 3);
    const ToggleAutoUsePayload& sameToggle = toggle;
    toggle = sameToggle;
    EXPECT_EQ(toggle.idProduct, 0x0002);  // the product id comes first in this class
    EXPECT_EQ(toggle.idVendor, 0x1234);
    EXPECT_EQ(toggle.serverInterfaceName, "I");
    const uint8_t bytes[4] = {1, 2, 3, 4};
    StartServerAdminPayload admin(bytes, 4, 1, "x");
    const StartServerAdminPayload& sameAdmin = admin;
    admin = sameAdmin;
    ASSERT_EQ(admin.size(), 4);
    EXPECT_EQ(admin.data()[3], 4);
    AddressConnIdStringPayload text(1, 2, "abc");
    text = text;
    EXPECT_EQ(text.string, "abc");
}

TEST(PayloadRecords, ConstructorsStoreTheirArguments) {
    const uint8_t id[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const uint8_t pin[4] = {9, 8, 7, 6};
    const ServerConfigChangedEvent config(4, "Hub", "SER", 5, 0, id, pin, -3);
    EXPECT_TRUE(config.nexlumeAvailable);
    EXPECT_FALSE(config.nexlumeEnabled);
    EXPECT_EQ(config.nexlumeId[15], 16);
    EXPECT_EQ(config.nexlumePin[0], 9);
    EXPECT_EQ(config.nexlumeAuthorized, -3);
    const ServerConfigChangedEvent noBytes(4, "Hub", "SER", 0, 1, nullptr, nullptr, 0);
    EXPECT_EQ(noBytes.nexlumeId, (std::array<uint8_t, 16>{}));
    EXPECT_TRUE(noBytes.nexlumeEnabled);

    const ToggleNexlumePayload toggle("SER", true);
    EXPECT_EQ(toggle.serverSerial, "SER");
    EXPECT_TRUE(toggle.on);

    const ConnectionEvent connection(9, false, 1, 2, 3, false, "n", "i", "h", "s", 4, 100, "host", 7575, true, id,
                                     nullptr, false, true, nullptr, pin, 1);
    EXPECT_EQ(connection.uuid[0], 1);
    EXPECT_EQ(connection.transportId, (std::array<uint8_t, 16>{}));
    EXPECT_EQ(connection.nexlumePin[3], 6);
    EXPECT_TRUE(connection.error);
    EXPECT_TRUE(connection.nexlumeEnabled);
    EXPECT_FALSE(connection.nexlumeAvailable);
}

TEST(PayloadRecords, PasswordCopiesShareTheReplySlot) {
    auto slot = std::make_shared<ReplySlot<wxString>>();
    const GetPasswordPayload original("Password?", slot);
    const GetPasswordPayload copy(original);
    EXPECT_EQ(copy.reply, slot);
    // Copies share one slot rather than each owning one: the count of 3 is the local pointer plus
    // the original's and the copy's.
    EXPECT_EQ(slot.use_count(), 3);
}
