// The main window's tree in this test process under a private Xvfb display: server and device rows
// following the state events, the status after the root, the selection of one kind and collapsing.
#include <gtest/gtest.h>

#include "GuiRig.h"
#include "core/ClientModel.h"
#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/EventBus.h"
#include "foundation/HostPortPayload.h"
#include "foundation/ServerSetupFailurePayload.h"
#include "dialogs/TreeItemData.h"
#include "support/WxPrinters.h"
#include "support/WxTestApp.h"

namespace {
// Connection state values put into ConnectionEvent.state; kClosed removes a server's row.
const int kConnected = 3, kConnecting = 4, kClosed = 8;
}  // namespace

class MainTreeTest : public MainWindowTest {};

// A row first shows the connecting text, then takes the server's name once connected, and goes
// away when the connection closes.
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
    // The root is expanded once it has a server to show.
    EXPECT_TRUE(rig.tree->IsExpanded(root));
    rig.connect(2, kConnected, "attic");
    // The rows are not in the order the servers connected: attic comes before office.
    EXPECT_EQ(rig.childTexts(root), (std::vector<wxString>{"attic", "office"}));
    rig.connect(1, kClosed, "office");
    EXPECT_FALSE(rig.serverNode(1).IsOk());
    EXPECT_EQ(rig.childTexts(root), (std::vector<wxString>{"attic"}));

    // Text from EVT_SHOW_MESSAGE is added to the root's label after "USB Hubs".
    Bus::postText<EVT_SHOW_MESSAGE>("lookup failed");
    testsupport::pumpPending();
    EXPECT_EQ(rig.tree->GetItemText(root), "USB Hubs lookup failed");
}

// A state change carrying the error flag keeps the server's row but turns it red and removes its
// devices.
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

// A server whose TLS link could not be set up here has a red row with the reason, one per server (a later
// attempt's reason replaces it), until a link to it comes up or its manual entry is removed.
TEST_F(MainTreeTest, AServerNotSetUpHereShowsWithItsReasonUntilItConnectsOrGoes) {
    GuiRig rig;
    rig.create();
    const wxTreeItemId root = rig.tree->GetRootItem();
    // Pumped after each post so every failure is handled before the next one is sent.
    auto failed = [](const char* host, int port, const char* reason) {
        Bus::post<EVT_SERVER_SETUP_FAILED>(ServerSetupFailurePayload(host, port, reason));
        testsupport::pumpPending();
    };
    // "lab" and "LAB" count as one server, so the later reason and spelling replace the first;
    // "::1" is shown in brackets before its port.
    failed("lab", 7574, "no Certificate Authority File is set (Advanced Settings)");
    failed("::1", 7574, "the CA certificate file /x.pem cannot be used: No such file or directory");
    failed("LAB", 7574, "the CA certificate file /y.pem cannot be used: No such file or directory");
    EXPECT_EQ(rig.childTexts(root),
              (std::vector<wxString>{"[::1]:7574: the TLS link was not set up here: the CA certificate file /x.pem cannot "
                                     "be used: No such file or directory",
                                     "LAB:7574: the TLS link was not set up here: the CA certificate file /y.pem cannot "
                                     "be used: No such file or directory"}));
    wxTreeItemIdValue cookie;
    const wxTreeItemId row = rig.tree->GetFirstChild(root, cookie);
    EXPECT_EQ(rig.tree->GetItemImage(row), TreeImage::ServerOff);
    EXPECT_EQ(rig.tree->GetItemData(row), nullptr);  // no server record: the root's menu

    // A new attempt shows in the row, not as a connecting row of its own; the link that comes up replaces it.
    ConnectionEvent up;
    // Host and port match the LAB row, so this attempt updates that row instead of adding a node
    // for connection 4.
    up.connectionId = 4;
    up.state = kConnecting;
    up.host = "lab";
    up.port = 7574;
    Bus::post<EVT_CONNECTION_STATE_CHANGE>(up);
    testsupport::pumpPending();
    EXPECT_EQ(rig.childTexts(root).size(), 2u);
    // While it is still connecting, no server node exists for connection 4.
    EXPECT_FALSE(rig.serverNode(4).IsOk());
    up.state = kConnected;
    up.serverName = "Lab";
    Bus::post<EVT_CONNECTION_STATE_CHANGE>(up);
    testsupport::pumpPending();
    // Still two rows: the connected server node replaced the failure row for LAB.
    EXPECT_EQ(rig.childTexts(root).size(), 2u);
    EXPECT_TRUE(rig.serverNode(4).IsOk());
    // Removing the manual entry "[::1]" matches the failure row shown for "::1" and removes it.
    Bus::post<EVT_MANUAL_LOOKUP_REMOVE_SERVER>(HostPortPayload("[::1]", 7574));
    testsupport::pumpPending();
    EXPECT_EQ(rig.childTexts(root), (std::vector<wxString>{"Lab"}));
}

TEST_F(MainTreeTest, DeviceNodes) {
    GuiRig rig;
    rig.create();
    rig.share(GuiRig::device(1, 10, 1, "Printer"));  // no server node: nothing
    EXPECT_EQ(rig.tree->GetChildrenCount(rig.tree->GetRootItem(), true), 0u);
    rig.connect(1, kConnected);
    const wxTreeItemId server = rig.serverNode(1);

    DeviceEvent printer = GuiRig::usedElsewhere(GuiRig::device(1, 10, 1, "Printer"), "alice (501)", "mac1");
    // One configuration with first interface class 7 gives this device the printer image checked
    // below.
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

    // A bound port puts its name in brackets before the device's label.
    Bus::post<EVT_COM_PORT_BOUND>(AddressConnIdStringPayload(11, 1, "tty.usbserial"));
    testsupport::pumpPending();
    EXPECT_EQ(rig.tree->GetItemText(rig.deviceNode(1, 11)), "(tty.usbserial) Camera (In use by you)");
    // Sent again while still ours, the device keeps its port prefix, which is also stored in
    // comPortName.
    rig.share(GuiRig::usedByUs(GuiRig::device(1, 11, 1, "Camera")));
    EXPECT_EQ(rig.tree->GetItemText(rig.deviceNode(1, 11)), "(tty.usbserial) Camera (In use by you)");
    auto* record = static_cast<DeviceTreeItemData*>(rig.tree->GetItemData(rig.deviceNode(1, 11)));
    EXPECT_EQ(record->comPortName, "tty.usbserial");
    // Once the device is free, the port prefix and the bold are both gone, and the label keeps a
    // trailing blank.
    rig.share(GuiRig::device(1, 11, 1, "Camera"));
    EXPECT_EQ(rig.tree->GetItemText(rig.deviceNode(1, 11)), "Camera ");
    EXPECT_FALSE(rig.tree->IsBold(rig.deviceNode(1, 11)));

    // Sent with 0 in place of 1 in the third argument, the device's row is removed.
    rig.share(GuiRig::device(1, 10, 0, "Printer"));
    EXPECT_FALSE(rig.deviceNode(1, 10).IsOk());
}

// Selecting a server and then a device, two kinds at once, ends with nothing selected once the
// events are pumped.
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
    // Collapsing the root also collapses its server rows, so the server is no longer expanded.
    rig.tree->Collapse(rig.tree->GetRootItem());
    testsupport::pumpPending();
    EXPECT_FALSE(rig.tree->IsExpanded(rig.serverNode(1)));
}
