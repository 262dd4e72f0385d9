/*
 * Checks the event id table for a sample of ids, covering the name, the payload class name and
 * whether the front end forwards the event, and then checks that ids in the gaps of the numbering
 * have no entry. The ids are pinned at compile time as well.
 */
#include <gtest/gtest.h>

#include "foundation/EventIds.h"

TEST(EventIds, TableNamesIdsAndPayloads) {
    struct Case { int id; const char* name; const char* payload; bool forwarded; };
    const Case cases[] = {
        {58, "EVT_REQUEST_USE_DEVICE", "QualifiedAddressPayload", true},
        {14, "EVT_CONNECTION_STATE_CHANGE", "ConnectionEvent", false},
        {31, "EVT_REQUEST_CONNECTION_CLOSE", "NumberPayload", false},
        {56, "EVT_REQUEST_AUTO_USE_SERVER", "TextPayload", false},
        {48, "EVT_TOGGLE_AUTO_FIND", "NoPayload", true},
        {82, "EVT_LOCAL_SAVE_DEVICE_PASSWORD", "AddressConnIdStringPayload", true},
        {112, "EVT_RELEASE_PORT", "QualifiedAddressPayload", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_STREQ(eventName(c.id), c.name);
        EXPECT_STREQ(eventPayloadName(c.id), c.payload);
        EXPECT_EQ(eventForwardedByFrontEnd(c.id), c.forwarded);
    }
    // An id with no name must also report no forwarding, so a gap in the table is never sent on.
    for (int unused : {0, 9, 11, 19, 30, 69, 70, 97, 98, 113}) {
        EXPECT_EQ(eventName(unused), nullptr) << unused;
        EXPECT_FALSE(eventForwardedByFrontEnd(unused)) << unused;
    }
    static_assert(EVT_REQUEST_USE_DEVICE == 58, "ids are a wire format");
}
