// The main window's tree records: a server's and a device's record carry every field of their state record,
// and copies keep them all but the tree item id. Without a display.
#include <gtest/gtest.h>

#include <type_traits>

#include "dialogs/TreeItemData.h"
#include "foundation/RecordFields.h"

namespace {

// Gives every listed field of `record` a value other than its default, so that a field left behind shows.
template <class Record>
void fillEveryField(Record& record) {
    RecordFields::forEach<Record>([&](const auto& field) {
        auto& value = record.*(field.member);
        using Value = std::decay_t<decltype(value)>;
        if constexpr (std::is_same<Value, wxString>::value) {
            value = wxString::FromUTF8(field.name) + "-text";
        } else if constexpr (std::is_same<Value, bool>::value) {
            value = true;
        } else if constexpr (std::is_arithmetic<Value>::value) {
            value = Value(-1);  // all bits set: the unsigned ones at their largest, the signed ones negative
        } else {
            value.fill(0xA5);
        }
    });
}

TEST(TreeItemData, AServerRecordCarriesEveryFieldAndACopyKeepsThemWithoutTheTreeItem) {
    ConnectionEvent event;
    fillEveryField(event);
    ConnectionTreeItemData record(event);
    EXPECT_EQ(record.type, CONNECTION_TREE_ITEM);
    EXPECT_FALSE(record.GetId().IsOk());
    EXPECT_TRUE(RecordFields::same<ConnectionEvent>(record, event));
    EXPECT_EQ(record.nexlumeAuthorized, -1) << "the authorisation state as the server reported it";

    record.SetId(wxTreeItemId(reinterpret_cast<void*>(0x10)));
    ConnectionTreeItemData copy(record);
    EXPECT_EQ(copy.type, CONNECTION_TREE_ITEM);
    EXPECT_FALSE(copy.GetId().IsOk());
    EXPECT_TRUE(RecordFields::same<ConnectionEvent>(copy, event));

    ConnectionTreeItemData other{ConnectionEvent()};
    other.type = ROOT_TREE_ITEM;
    other.copyIn(record);
    EXPECT_EQ(other.type, CONNECTION_TREE_ITEM);
    EXPECT_FALSE(other.GetId().IsOk());
    EXPECT_TRUE(RecordFields::same<ConnectionEvent>(other, event));
}

TEST(TreeItemData, ADeviceRecordCarriesEveryFieldAndItsPortNameAndACopyKeepsThemWithoutTheTreeItem) {
    DeviceEvent event;
    fillEveryField(event);
    DeviceTreeItemData record(event, "/dev/cu.usbserial-1");
    EXPECT_EQ(record.type, DEVICE_TREE_ITEM);
    EXPECT_FALSE(record.GetId().IsOk());
    EXPECT_TRUE(RecordFields::same<DeviceEvent>(record, event));
    EXPECT_EQ(record.comPortName, "/dev/cu.usbserial-1");

    record.SetId(wxTreeItemId(reinterpret_cast<void*>(0x10)));
    DeviceTreeItemData copy(record);
    EXPECT_EQ(copy.type, DEVICE_TREE_ITEM);
    EXPECT_FALSE(copy.GetId().IsOk());
    EXPECT_TRUE(RecordFields::same<DeviceEvent>(copy, event));
    EXPECT_EQ(copy.comPortName, "/dev/cu.usbserial-1");

    DeviceTreeItemData other{DeviceEvent(), wxString()};
    other.copyIn(record);
    EXPECT_EQ(other.type, DEVICE_TREE_ITEM);
    EXPECT_FALSE(other.GetId().IsOk());
    EXPECT_TRUE(RecordFields::same<DeviceEvent>(other, event));
    EXPECT_EQ(other.comPortName, "/dev/cu.usbserial-1");
}

}  // namespace
