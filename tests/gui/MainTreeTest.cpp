// The main window's tree in this test process under a private Xvfb display: server and device rows
// following the state events, the status after the root, the selection of one kind and collapsing.
#include <gtest/gtest.h>

#include "GuiRig.h"
#include "core/ClientModel.h"
#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/EventBus.h"
#include "dialogs/TreeItemData.h"
#include "support/WxTestApp.h"

namespace {
const int kConnected = 3, kConnecting = 4, kClosed = 8;
}  // namespace

class MainTreeTest : public MainWindowTest {};

TEST_F(MainTreeTest, ServerNodesFollowTheConnection) {
    GuiRig rig;
    rig.create();
    const wxTreeItemId root = rig.tree->GetRootItem();
    rig.connect(1, kConnecting);
    ASSERT_TRUE(rig.serverNode(1).IsOk());
    EXPECT_EQ(rig.tree->GetItemText(rig.serverNode(1)), "Connecting to USB hub...");
    EXPECT_EQ(rig.tree->GetItemImage(rig.serverNode(1)), TreeImage::ServerConnecting);
    rig.connect(1, kConnected, "office");
    EXPECT_EQ(rig.tree->GetItemText(rig.serverNode(1)), "office");
    EXPECT_EQ(rig.tree->GetItemImage(rig.serverNode(1)), TreeImage::ServerConnected);
    EXPECT_TRUE(rig.tree->IsExpanded(root));
    rig.connect(2, kConnected, "attic");
    EXPECT_EQ(rig.childTexts(root), (std::vector<wxString>{"attic", "office"}));
    rig.connect(1, kClosed, "office");
    EXPECT_FALSE(rig.serverNode(1).IsOk());
    EXPECT_EQ(rig.childTexts(root), (std::vector<wxString>{"attic"}));

    Bus::postText<EVT_SHOW_MESSAGE>("lookup failed");
    testsupport::pumpPending();
    EXPECT_EQ(rig.tree->GetItemText(root), "USB Hubs lookup failed");
}

TEST_F(MainTreeTest, ErrorKeepsARedServerWithoutDevices) {
    GuiRig rig;
    rig.create();
    rig.connect(1, kConnected);
    rig.share(GuiRig::device(1, 10, 1, "Printer"));
    ASSERT_EQ(rig.tree->GetChildrenCount(rig.serverNode(1)), 1u);
    ConnectionEvent failed;
    failed.connectionId = 1;
    failed.state = kConnected;
    failed.serverName = "hub1";
    failed.error = true;
    Bus::post<EVT_CONNECTION_STATE_CHANGE>(failed);
    testsupport::pumpPending();
    ASSERT_TRUE(rig.serverNode(1).IsOk());
    EXPECT_EQ(rig.tree->GetItemImage(rig.serverNode(1)), TreeImage::ServerOff);
    EXPECT_EQ(rig.tree->GetChildrenCount(rig.serverNode(1)), 0u);
}

TEST_F(MainTreeTest, DeviceNodes) {
    GuiRig rig;
    rig.create();
    rig.share(GuiRig::device(1, 10, 1, "Printer"));  // no server node: nothing
    EXPECT_EQ(rig.tree->GetChildrenCount(rig.tree->GetRootItem(), true), 0u);
    rig.connect(1, kConnected);
    const wxTreeItemId server = rig.serverNode(1);

    DeviceEvent printer = GuiRig::usedElsewhere(GuiRig::device(1, 10, 1, "Printer"), "alice (501)", "mac1");
    printer.numConfigurations = 1;
    printer.firstInterfaceClass = 7;
    rig.share(printer);
    EXPECT_TRUE(rig.tree->IsExpanded(server));  // the first device expands its server
    rig.tree->Collapse(server);
    rig.share(GuiRig::usedByUs(GuiRig::device(1, 11, 1, "Camera")));
    EXPECT_FALSE(rig.tree->IsExpanded(server));  // later ones do not
    EXPECT_EQ(rig.childTexts(server),
              (std::vector<wxString>{"Camera (In use by you)", "Printer (In use by alice at mac1)"}));
    EXPECT_EQ(rig.tree->GetItemImage(rig.deviceNode(1, 10)), TreeImage::Printer);
    EXPECT_TRUE(rig.tree->IsBold(rig.deviceNode(1, 11)));  // ours when first shown: bold at once
    EXPECT_FALSE(rig.tree->IsBold(rig.deviceNode(1, 10)));

    Bus::post<EVT_COM_PORT_BOUND>(AddressConnIdStringPayload(11, 1, "tty.usbserial"));
    testsupport::pumpPending();
    EXPECT_EQ(rig.tree->GetItemText(rig.deviceNode(1, 11)), "(tty.usbserial) Camera (In use by you)");
    rig.share(GuiRig::usedByUs(GuiRig::device(1, 11, 1, "Camera")));
    EXPECT_EQ(rig.tree->GetItemText(rig.deviceNode(1, 11)), "(tty.usbserial) Camera (In use by you)");
    auto* record = static_cast<DeviceTreeItemData*>(rig.tree->GetItemData(rig.deviceNode(1, 11)));
    EXPECT_EQ(record->comPortName, "tty.usbserial");
    rig.share(GuiRig::device(1, 11, 1, "Camera"));
    EXPECT_EQ(rig.tree->GetItemText(rig.deviceNode(1, 11)), "Camera ");
    EXPECT_FALSE(rig.tree->IsBold(rig.deviceNode(1, 11)));

    rig.share(GuiRig::device(1, 10, 0, "Printer"));
    EXPECT_FALSE(rig.deviceNode(1, 10).IsOk());
}

TEST_F(MainTreeTest, MixedSelectionIsClearedAndCollapsingTheRootCollapsesAll) {
    GuiRig rig;
    rig.create();
    rig.connect(1, kConnected);
    rig.share(GuiRig::device(1, 10, 1, "Printer"));
    rig.tree->SelectItem(rig.serverNode(1));
    rig.tree->SelectItem(rig.deviceNode(1, 10), true);
    testsupport::pumpPending();
    wxArrayTreeItemIds selected;
    EXPECT_EQ(rig.tree->GetSelections(selected), 0u);

    ASSERT_TRUE(rig.tree->IsExpanded(rig.serverNode(1)));
    rig.tree->Collapse(rig.tree->GetRootItem());
    testsupport::pumpPending();
    EXPECT_FALSE(rig.tree->IsExpanded(rig.serverNode(1)));
}
