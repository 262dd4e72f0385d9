// The main window's controller in this test process under a private Xvfb display: frame and geometry, the
// menu filter, the tree, menus and actions, message boxes, the password prompt and the keys.
#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/xrc/xmlres.h>

#include "GuiRig.h"
#include "support/GuiTestApp.h"
#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/AppExitRequestPayload.h"
#include "foundation/IgnoreDevicePayload.h"
#include "foundation/ToggleAutoUsePayload.h"
#include "foundation/EventBus.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/RequestDevicePasswordPayload.h"
#include "gui/GUIFrame.h"
#include "dialogs/TreeItemData.h"
#include "support/BusRecorder.h"
#include "support/WxTestApp.h"

namespace {
const int kConnected = 3, kConnecting = 4, kClosed = 8;

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!guitest::ensureGuiApp()) GTEST_SKIP() << "no display";
    }
};

wxPoint centredOrigin(const wxSize& size) {
    const wxRect screen = wxDisplay(0u).GetClientArea();
    return wxPoint(screen.x + (screen.width - size.x) / 2, screen.y + (screen.height - size.y) / 2);
}

bool hasItem(wxMenu* menu, const char* name) { return menu->FindItem(XRCID(name)) != nullptr; }
}  // namespace

TEST_F(GuiTest, DefaultFrameIsCentredTitledAndNotOnTop) {
    GuiRig rig;
    rig.create();
    GUIFrame* frame = rig.controller->mainFrame();
    EXPECT_EQ(frame->GetSize(), wxSize(400, 250));
    EXPECT_EQ(frame->GetTitle(), "Quorvane Client");
    EXPECT_EQ(frame->GetPosition(), centredOrigin(frame->GetSize()));
    EXPECT_FALSE(frame->GetWindowStyleFlag() & wxSTAY_ON_TOP);
    EXPECT_TRUE(rig.app.flags.guiActive);
    EXPECT_EQ(rig.tree->GetItemText(rig.tree->GetRootItem()), "USB Hubs");
    EXPECT_EQ(rig.tree->GetItemImage(rig.tree->GetRootItem()), TreeImage::Root);
    EXPECT_FALSE(frame->IsShown());
    rig.controller->start();
    EXPECT_TRUE(frame->IsShown());
}

TEST_F(GuiTest, StoredGeometry) {
    struct Case {
        const char* name;
        long x, y;
        bool centred;
    };
    const Case cases[] = {
        {"valid position", 100, 120, false},
        {"x of 0 centres", 0, 120, true},
        {"y of 0 centres", 100, 0, true},
        {"off every display", 5000, 5000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiRig rig;
        rig.app.set("/General/MainFrameX", c.x);
        rig.app.set("/General/MainFrameY", c.y);
        rig.app.set("/General/MainFrameWidth", 300L);
        rig.app.set("/General/MainFrameHeight", 200L);
        rig.app.set("/General/AlwaysOnTop", "1");
        rig.create();
        GUIFrame* frame = rig.controller->mainFrame();
        EXPECT_EQ(frame->GetSize(), wxSize(300, 200));
        EXPECT_EQ(frame->GetPosition(), c.centred ? centredOrigin(wxSize(300, 200)) : wxPoint(c.x, c.y));
        EXPECT_TRUE(frame->GetWindowStyleFlag() & wxSTAY_ON_TOP);
    }
}

TEST_F(GuiTest, ResizeStoresTheSizeAndShutdownThePosition) {
    GuiRig rig;
    rig.create();
    GUIFrame* frame = rig.controller->mainFrame();
    frame->Move(40, 50);
    wxSizeEvent resize(wxSize(420, 333), frame->GetId());
    resize.SetEventObject(frame);
    frame->GetEventHandler()->ProcessEvent(resize);
    EXPECT_EQ(rig.app.get("/General/MainFrameWidth"), "420");
    EXPECT_EQ(rig.app.get("/General/MainFrameHeight"), "333");
    EXPECT_EQ(rig.app.get("/General/MainFrameX"), "");
    rig.controller->shutdown();
    EXPECT_EQ(rig.app.get("/General/MainFrameX"), "40");
    EXPECT_EQ(rig.app.get("/General/MainFrameY"), "50");
}

TEST_F(GuiTest, MenuFilter) {
    struct Case {
        const char* name;
        const char* show;
        const char* hide;
        bool serviceFrontEnd;
        std::vector<const char*> absent;   // "Menu:item"
        std::vector<const char*> present;  // "Menu:item"
    };
    const Case cases[] = {
        {"defaults", "", "", false,
         {"DeviceMenu:hotKeysMenuItem", "ServerMenu:shareServerMenuItem"},
         {"DeviceMenu:ignoreDeviceMenuItem", "RootMenu:exitMenuItem", "RootMenu:installUninstallServiceMenuItem"}},
        {"shown Use All", "Use All on this Hub", "", false, {}, {"ServerMenu:shareServerMenuItem"}},
        {"device menu token", "", "DeviceMenu^Ignore...", false, {"DeviceMenu:ignoreDeviceMenuItem"}, {}},
        {"token of another menu", "", "ServerMenu^Ignore...", false, {}, {"DeviceMenu:ignoreDeviceMenuItem"}},
        {"key token", "", "EXIT_MENU_ITEM", false, {"RootMenu:exitMenuItem"}, {}},
        {"blank before the label", "", " Exit", false, {}, {"RootMenu:exitMenuItem"}},
        {"service item hidden", "", "Install Client as a Service", false,
         {"RootMenu:installUninstallServiceMenuItem"}, {}},
        {"front end keeps the install text", "", "Install Client as a Service", true, {},
         {"RootMenu:installUninstallServiceMenuItem"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiRig rig;
        rig.app.set("/General/ShowMenuItems", c.show);
        rig.app.set("/General/HideMenuItems", c.hide);
        rig.app.flags.serviceFrontEnd = c.serviceFrontEnd;
        rig.create();
        auto menuOf = [&](const wxString& entry) {
            return rig.controller->menu(entry.StartsWith("Root") ? 0 : entry.StartsWith("Server") ? 1 : 2);
        };
        for (const char* entry : c.absent)
            EXPECT_FALSE(hasItem(menuOf(entry), wxString(entry).AfterFirst(':').c_str())) << entry;
        for (const char* entry : c.present)
            EXPECT_TRUE(hasItem(menuOf(entry), wxString(entry).AfterFirst(':').c_str())) << entry;
        wxMenuItem* service = rig.controller->menu(0)->FindItem(XRCID("installUninstallServiceMenuItem"));
        if (service) {
            EXPECT_EQ(service->GetItemLabelText(),
                      c.serviceFrontEnd ? "Uninstall Client Service" : "Install Client as a Service");
        }
    }
}

TEST_F(GuiTest, HidingEveryItemBetweenTwoSeparatorsLeavesOne) {
    GuiRig rig;
    rig.app.set("/General/HideMenuItems", "ServerMenu^Reverse Clients...");
    rig.create();
    wxMenu* menu = rig.controller->menu(1);
    int separators = 0;
    for (wxMenuItem* item : menu->GetMenuItems()) separators += item->IsSeparator();
    EXPECT_EQ(separators, 1);
    EXPECT_EQ(menu->GetMenuItemCount(), 3u);  // auto-use, separator, properties
}

TEST_F(GuiTest, ServerNodesFollowTheConnection) {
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

TEST_F(GuiTest, ErrorKeepsARedServerWithoutDevices) {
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

TEST_F(GuiTest, DeviceNodes) {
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

TEST_F(GuiTest, MixedSelectionIsClearedAndCollapsingTheRootCollapsesAll) {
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

TEST_F(GuiTest, MenuPreparation) {
    GuiRig rig;
    rig.app.flags.qualifyByName = true;
    rig.app.flags.qualifyByInterface = true;
    rig.create();
    rig.connect(1, kConnected, "Office");
    DeviceEvent first = GuiRig::device(1, 10, 1, "Printer");
    first.serverName = "Office";
    first.serverInterfaceName = "en0";
    rig.share(first);
    rig.share(GuiRig::device(1, 11, 1, "Scanner"));
    wxMenu* deviceMenu = rig.controller->menu(2);
    wxMenu* serverMenu = rig.controller->menu(1);
    auto item = [](wxMenu* menu, const char* name) { return menu->FindItem(XRCID(name)); };

    // The port rule of this device, under the qualifier of name and interface.
    rig.app.set("/AutoShare/Office|en0.10", "1");
    rig.select({rig.deviceNode(1, 10)});
    rig.controller->showDeviceMenu(static_cast<DeviceTreeItemData*>(rig.tree->GetItemData(rig.deviceNode(1, 10))));
    EXPECT_TRUE(item(deviceMenu, "autoSharePortMenuItem")->IsChecked());
    EXPECT_FALSE(item(deviceMenu, "autoShareDeviceMenuItem")->IsChecked());
    EXPECT_TRUE(item(deviceMenu, "autoShareDeviceMenuItem")->IsEnabled());
    EXPECT_EQ(item(deviceMenu, "shareMenuItem")->GetItemLabelText(), "Use this device");
    ASSERT_EQ(rig.prompts->popups.size(), 1u);
    EXPECT_EQ(rig.prompts->popups[0], deviceMenu);

    // Two selected: per-device items off; the use item follows only the auto-use rules.
    rig.select({rig.deviceNode(1, 10), rig.deviceNode(1, 11)});
    rig.controller->showDeviceMenu(static_cast<DeviceTreeItemData*>(rig.tree->GetItemData(rig.deviceNode(1, 10))));
    for (const char* name : {"autoShareDeviceMenuItem", "ignoreDeviceMenuItem", "deviceCustomEventHandlerMenuItem",
                             "devicePropertiesMenuItem"})
        EXPECT_FALSE(item(deviceMenu, name)->IsEnabled()) << name;
    EXPECT_TRUE(item(deviceMenu, "shareMenuItem")->IsEnabled());

    // Every device auto-used: ticked and disabled everywhere.
    rig.app.set("/AutoShare/All", "1");
    rig.select({rig.deviceNode(1, 10)});
    rig.controller->showDeviceMenu(static_cast<DeviceTreeItemData*>(rig.tree->GetItemData(rig.deviceNode(1, 10))));
    for (const char* name : {"autoShareDeviceMenuItem", "autoSharePortMenuItem", "autoShareDevicePortMenuItem"}) {
        EXPECT_TRUE(item(deviceMenu, name)->IsChecked()) << name;
        EXPECT_FALSE(item(deviceMenu, name)->IsEnabled()) << name;
    }
    EXPECT_FALSE(item(deviceMenu, "shareMenuItem")->IsEnabled());
    rig.select({rig.serverNode(1)});
    rig.controller->showServerMenu(static_cast<ConnectionTreeItemData*>(rig.tree->GetItemData(rig.serverNode(1))));
    EXPECT_TRUE(item(serverMenu, "autoShareServerMenuItem")->IsChecked());
    EXPECT_FALSE(item(serverMenu, "autoShareServerMenuItem")->IsEnabled());

    rig.app.remove("/AutoShare/All");
    rig.app.set("/General/AlwaysOnTop", "1");
    rig.controller->showRootMenu();
    EXPECT_TRUE(item(rig.controller->menu(0), "alwaysOnTopMenuItem")->IsChecked());
    EXPECT_FALSE(item(rig.controller->menu(0), "autoShareAllMenuItem")->IsChecked());
}

TEST_F(GuiTest, UseLabelsByDeviceState) {
    struct Case {
        const char* name;
        bool admin;
        DeviceEvent device;
        const char* label;
    };
    const DeviceEvent free = GuiRig::device(1, 10, 1, "Printer");
    const Case cases[] = {
        {"free", false, free, "Use this device"},
        {"ours", false, GuiRig::usedByUs(free), "Stop using this device"},
        {"elsewhere", false, GuiRig::usedElsewhere(free, "bob (1)", "h"), "In use elsewhere..."},
        {"elsewhere, administrator", true, GuiRig::usedElsewhere(free, "bob (1)", "h"), "Disconnect from user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiRig rig(c.admin);
        rig.create();
        rig.connect(1, kConnected);
        rig.share(c.device);
        rig.select({rig.deviceNode(1, 10)});
        rig.controller->showDeviceMenu(static_cast<DeviceTreeItemData*>(rig.tree->GetItemData(rig.deviceNode(1, 10))));
        EXPECT_EQ(rig.controller->menu(2)->FindItem(XRCID("shareMenuItem"))->GetItemLabelText(), c.label);
    }
}

TEST_F(GuiTest, ToggleUse) {
    GuiRig rig;
    rig.create();
    rig.connect(1, kConnected);
    rig.share(GuiRig::device(1, 10, 1, "Free"));
    rig.share(GuiRig::usedByUs(GuiRig::device(1, 11, 1, "Mine")));
    rig.share(GuiRig::usedElsewhere(GuiRig::device(1, 12, 1, "Theirs"), "bob (1)", "h"));
    BusRecorder bus({EVT_REQUEST_USE_DEVICE, EVT_REQUEST_STOP_USING_DEVICE});

    struct Case {
        const char* name;
        std::vector<uint32_t> selection;  // the first is focused
        std::vector<EventId> ids;
        std::vector<wxString> launched;
    };
    const Case cases[] = {
        {"free device is used", {10}, {EVT_REQUEST_USE_DEVICE}, {}},
        {"own device is stopped", {11}, {EVT_REQUEST_STOP_USING_DEVICE}, {}},
        {"free focused, used also selected", {10, 11}, {EVT_REQUEST_USE_DEVICE}, {}},
        {"used focused, free also selected", {11, 10}, {EVT_REQUEST_STOP_USING_DEVICE}, {}},
        {"someone else's opens the properties", {12}, {}, {"device 5.4.7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bus.clear();
        rig.launchers->calls.clear();
        rig.tree->UnselectAll();
        // The tree focuses the item selected last.
        for (auto it = c.selection.rbegin(); it != c.selection.rend(); ++it)
            rig.tree->SelectItem(rig.deviceNode(1, *it), true);
        ASSERT_EQ(rig.tree->GetFocusedItem(), rig.deviceNode(1, c.selection.front()));
        rig.controller->toggleUse();
        testsupport::pumpPending();
        EXPECT_EQ(bus.order(), c.ids);
        EXPECT_EQ(rig.launchers->calls, c.launched);
    }
}

TEST_F(GuiTest, DisconnectingAnotherUserAsksFirst) {
    struct Case {
        const char* name;
        bool prompt;
        int answer;
        int posted;
        const char* promptAfter;
    };
    const Case cases[] = {
        {"no question when switched off", false, 0, 1, "0"},
        {"yes", true, wxID_YES, 1, ""},
        {"yes, never prompt", true, wxID_NO, 1, "0"},
        {"no", true, wxID_CANCEL, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiRig rig(true);
        if (!c.prompt) rig.app.set("/General/KickUserPrompt", "0");
        rig.create();
        rig.connect(1, kConnected);
        rig.share(GuiRig::usedElsewhere(GuiRig::device(1, 12, 1, "Scanner"), "bob (1)", "h"));
        rig.prompts->answers = {c.answer};
        BusRecorder bus({EVT_PERFORM_STOP_USING_DEVICE});
        rig.select({rig.deviceNode(1, 12)});
        rig.click("shareMenuItem");
        EXPECT_EQ(static_cast<int>(bus.count(EVT_PERFORM_STOP_USING_DEVICE)), c.posted);
        EXPECT_EQ(rig.app.get("/General/KickUserPrompt"), c.promptAfter);
        if (c.prompt) {
            ASSERT_EQ(rig.prompts->questions.size(), 1u);
            EXPECT_EQ(rig.prompts->questions[0].text, "Are you sure you want to disconnect bob (1) from Scanner?");
            EXPECT_EQ(rig.prompts->questions[0].style, 1051);
            EXPECT_EQ(rig.prompts->questions[0].no, "Yes, never prompt");
        }
    }
}

TEST_F(GuiTest, IgnoreFlow) {
    struct Case {
        const char* name;
        const char* version;
        const char* serial;
        int answer;
        long questionStyle;
        std::vector<bool> qualifyBySerial;  // one per request posted
    };
    const Case cases[] = {
        {"3.6.6 asks two buttons", "3.6.6", "S1", wxID_YES, 1035, {false}},
        {"3.6.7 without serial", "3.6.7", "", wxID_YES, 1035, {false}},
        {"two-button no", "3.6.6", "S1", wxID_NO, 1035, {}},
        {"3.6.7 all", "3.6.7", "S1", wxID_YES, wxYES_NO | wxCANCEL | wxCENTRE | wxICON_QUESTION | wxCANCEL_DEFAULT, {false}},
        {"3.6.7 just this", "3.6.7", "S1", wxID_NO, wxYES_NO | wxCANCEL | wxCENTRE | wxICON_QUESTION | wxCANCEL_DEFAULT, {true}},
        {"3.6.7 cancel", "3.6.7", "S1", wxID_CANCEL, wxYES_NO | wxCANCEL | wxCENTRE | wxICON_QUESTION | wxCANCEL_DEFAULT, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiRig rig;
        rig.create();
        rig.connect(1, kConnected, "hub1", c.version);
        DeviceEvent d = GuiRig::device(1, 10, 1, "Printer");
        d.deviceSerial = c.serial;
        rig.share(d);
        rig.prompts->answers = {c.answer};
        BusRecorder bus({EVT_IGNORE_DEVICE_REQUEST});
        rig.select({rig.deviceNode(1, 10)});
        rig.click("ignoreDeviceMenuItem");
        ASSERT_EQ(rig.prompts->questions.size(), 1u);
        EXPECT_EQ(rig.prompts->questions[0].style, c.questionStyle);
        std::vector<bool> qualify;
        for (const auto& request : bus.payloads<EVT_IGNORE_DEVICE_REQUEST>()) qualify.push_back(request.qualifyBySerial);
        EXPECT_EQ(qualify, c.qualifyBySerial);
    }
}

TEST_F(GuiTest, IgnoringADeviceInUseAsksToStopFirst) {
    GuiRig rig;
    rig.create();
    rig.connect(1, kConnected);
    rig.share(GuiRig::usedByUs(GuiRig::device(1, 10, 1, "Printer")));
    BusRecorder bus({EVT_IGNORE_DEVICE_REQUEST, EVT_DISPLAY_SINGLE_MESSAGE_BOX});
    rig.select({rig.deviceNode(1, 10)});
    rig.click("ignoreDeviceMenuItem");
    ASSERT_EQ(bus.order(), std::vector<EventId>{EVT_DISPLAY_SINGLE_MESSAGE_BOX});
    EXPECT_EQ(bus.payloads<EVT_DISPLAY_SINGLE_MESSAGE_BOX>()[0].style, 516);
}

TEST_F(GuiTest, UseAllAndCustomEventAndRootItems) {
    GuiRig rig;
    rig.app.set("/General/ShowMenuItems", "Use All on this Hub");
    rig.create();
    rig.connect(1, kConnected);
    rig.share(GuiRig::device(1, 10, 1, "Free"));
    rig.share(GuiRig::usedElsewhere(GuiRig::device(1, 12, 1, "Theirs"), "bob (1)", "h"));
    BusRecorder bus({EVT_REQUEST_USE_DEVICE, EVT_REQUEST_CUSTOM_EVENT, EVT_TOGGLE_AUTO_FIND, EVT_APP_EXIT_REQUEST,
                     EVT_SHOW_SYSTEM_MESSAGES, EVT_TOGGLE_AUTO_USE_BY_PORT, EVT_TOGGLE_AUTO_USE_BY_SERVER});
    rig.select({rig.serverNode(1)});
    rig.click("shareServerMenuItem");
    EXPECT_EQ(bus.count(EVT_REQUEST_USE_DEVICE), 2u);  // devices in use included
    rig.click("autoShareServerMenuItem");
    ASSERT_EQ(bus.count(EVT_TOGGLE_AUTO_USE_BY_SERVER), 1u);
    EXPECT_EQ(bus.payloads<EVT_TOGGLE_AUTO_USE_BY_SERVER>()[0].serverSerial, "SER-hub1");

    rig.select({rig.deviceNode(1, 10)});
    rig.prompts->textAnswer = "CUSTOM1";
    rig.click("deviceCustomEventHandlerMenuItem");
    rig.prompts->textConfirmed = false;  // cancelled: nothing, although the earlier text is offered
    rig.click("deviceCustomEventHandlerMenuItem");
    ASSERT_EQ(bus.count(EVT_REQUEST_CUSTOM_EVENT), 1u);
    EXPECT_EQ(bus.payloads<EVT_REQUEST_CUSTOM_EVENT>()[0].string, "CUSTOM1");
    EXPECT_EQ(rig.prompts->textPrompts.back(), "Please enter a custom event for this device|CUSTOM1");
    rig.click("autoSharePortMenuItem");
    EXPECT_EQ(bus.count(EVT_TOGGLE_AUTO_USE_BY_PORT), 1u);

    rig.click("autoFindMenuItem");
    rig.click("systemMessagesMenuItem");
    rig.click("exitMenuItem");
    EXPECT_EQ(bus.count(EVT_TOGGLE_AUTO_FIND), 1u);
    EXPECT_EQ(bus.count(EVT_SHOW_SYSTEM_MESSAGES), 1u);
    ASSERT_EQ(bus.count(EVT_APP_EXIT_REQUEST), 1u);
    EXPECT_TRUE(bus.payloads<EVT_APP_EXIT_REQUEST>()[0].askIfInUse);

    rig.click("alwaysOnTopMenuItem");
    EXPECT_EQ(rig.app.get("/General/AlwaysOnTop"), "1");
    EXPECT_TRUE(rig.controller->mainFrame()->GetWindowStyleFlag() & wxSTAY_ON_TOP);
    rig.click("autoMinimizeMenuItem");
    EXPECT_EQ(rig.app.get("/General/AutoMinimize"), "1");
}

TEST_F(GuiTest, LaunchersAndReverseClientsVersion) {
    GuiRig rig;
    rig.create();
    rig.connect(1, kConnected, "old", "2.4.4");
    rig.connect(2, kConnected, "new", "2.4.5");
    BusRecorder bus({EVT_DISPLAY_SINGLE_MESSAGE_BOX});
    rig.select({rig.serverNode(1), rig.serverNode(2)});
    rig.click("reverseClientsMenuItem");
    ASSERT_EQ(bus.count(EVT_DISPLAY_SINGLE_MESSAGE_BOX), 1u);
    EXPECT_EQ(bus.payloads<EVT_DISPLAY_SINGLE_MESSAGE_BOX>()[0].text, "Requires version 2.4.5 or later of the Server");
    EXPECT_EQ(rig.launchers->calls, std::vector<wxString>{"reverse SER-new"});

    // The other launchers: settings and the manual list from the root menu, properties for the focused server.
    rig.launchers->calls.clear();
    rig.click("settingsMenuItem");
    rig.click("manualHubsMenuItem");
    rig.click("serverPropertiesMenuItem");
    EXPECT_EQ(rig.launchers->calls, (std::vector<wxString>{"settings", "manual hubs", "server SER-new"}));
}

TEST_F(GuiTest, SingleAndListedMessages) {
    GuiRig rig;
    rig.create();
    Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(MessageBoxEvent("one %s", 516));
    testsupport::pumpPending();
    ASSERT_EQ(rig.prompts->shown.size(), 1u);
    EXPECT_EQ(rig.prompts->shown[0].first, "one %s");
    EXPECT_EQ(rig.prompts->shown[0].second, 516);

    for (auto [text, style] : {std::pair<const char*, long>{"error", 516}, {"warning", 260}, {"info", 2052},
                               {"info", 2052}})
        Bus::post<EVT_DISPLAY_COALESCABLE_MESSAGE_BOX>(MessageBoxEvent(text, style));
    testsupport::pumpPending();
    wxListCtrl* list = rig.controller->listMessageList();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(rig.controller->listMessageBox()->IsShown());
    EXPECT_EQ(rig.controller->listMessageBox()->GetTitle(), "Quorvane Client");
    ASSERT_EQ(list->GetItemCount(), 4);
    const std::pair<const char*, int> rows[] = {{"error", 0}, {"warning", 1}, {"info", 2}, {"info", 2}};
    for (int i = 0; i < 4; ++i) {
        wxListItem item;
        item.SetId(i);
        item.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_IMAGE);
        ASSERT_TRUE(list->GetItem(item));
        EXPECT_EQ(item.GetText(), rows[i].first) << i;
        EXPECT_EQ(item.GetImage(), rows[i].second) << i;
    }
    wxCommandEvent ok(wxEVT_BUTTON, XRCID("okButton"));
    ok.SetEventObject(rig.controller->listMessageBox());
    rig.controller->listMessageBox()->GetEventHandler()->ProcessEvent(ok);
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_FALSE(rig.controller->listMessageBox()->IsShown());
    Bus::post<EVT_DISPLAY_COALESCABLE_MESSAGE_BOX>(MessageBoxEvent("again", 2052));
    testsupport::pumpPending();
    EXPECT_EQ(list->GetItemCount(), 1);
    EXPECT_TRUE(rig.controller->listMessageBox()->IsShown());
}

TEST_F(GuiTest, PasswordPrompt) {
    struct Case {
        const char* name;
        bool confirmed, save, hideSave, serverKnown;
        const char* password;
        std::vector<EventId> ids;
    };
    const Case cases[] = {
        {"saved", true, true, false, true, "secret", {EVT_LOCAL_SAVE_DEVICE_PASSWORD, EVT_SET_DEVICE_PASSWORD}},
        {"not saved", true, false, false, true, "secret", {EVT_SET_DEVICE_PASSWORD}},
        {"save hidden", true, true, true, true, "secret", {EVT_SET_DEVICE_PASSWORD}},
        {"empty", true, true, false, true, "", {}},
        {"cancelled", false, false, false, true, "secret", {}},
        {"server gone", true, true, false, false, "secret", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiRig rig;
        if (c.hideSave) rig.app.set("/General/HideSaveDevicePasswordCheckbox", "1");
        rig.create();
        if (c.serverKnown) rig.connect(1, kConnected);
        rig.prompts->passwordConfirmed = c.confirmed;
        rig.prompts->save = c.save;
        rig.prompts->password = c.password;
        BusRecorder bus({EVT_LOCAL_SAVE_DEVICE_PASSWORD, EVT_SET_DEVICE_PASSWORD});
        Bus::post<EVT_REQUEST_DEVICE_PASSWORD>(RequestDevicePasswordPayload(10, 1, true));
        testsupport::pumpPending();
        EXPECT_EQ(bus.order(), c.ids);
        if (c.serverKnown) {
            // The prompt learns the server's version and that the password was refused (the user name row).
            EXPECT_EQ(rig.prompts->lastServerVersion, "5.4.7");
            EXPECT_TRUE(rig.prompts->lastAskUser);
        }
    }
}

TEST_F(GuiTest, Keys) {
    GuiRig rig;
    rig.app.set("/General/PresavedPasswords", "SER-hub1.10,pw1");
    rig.create();
    rig.connect(1, kConnected);
    rig.share(GuiRig::device(1, 10, 1, "Saved"));
    rig.share(GuiRig::device(1, 11, 1, "NotSaved"));
    struct Case {
        const char* name;
        int keyCode, modifiers;
        wxChar unicode;
        wxTreeItemId focus;
        bool passedOn;
        std::vector<EventId> ids;
    };
    const Case cases[] = {
        {"Alt+D", 'D', wxMOD_ALT, 'D', {}, true, {EVT_TOGGLE_DEBUG}},
        {"Alt+C", 'C', wxMOD_ALT, 'C', {}, false, {EVT_CUSTOM_COMMAND}},
        {"Shift+F8", WXK_F8, wxMOD_SHIFT, 0, {}, false, {EVT_LOCAL_SAVE_DEVICE_PASSWORD, EVT_DISPLAY_SINGLE_MESSAGE_BOX}},
        {"Shift+F9 saved", WXK_F9, wxMOD_SHIFT, 0, rig.deviceNode(1, 10), false,
         {EVT_LOCAL_SAVE_DEVICE_PASSWORD, EVT_DISPLAY_SINGLE_MESSAGE_BOX}},
        {"Shift+F9 not saved", WXK_F9, wxMOD_SHIFT, 0, rig.deviceNode(1, 11), false, {}},
        {"Shift+F9 on a server", WXK_F9, wxMOD_SHIFT, 0, rig.serverNode(1), false, {}},
        {"F8 alone", WXK_F8, 0, 0, {}, true, {}},
        {"F9 alone", WXK_F9, 0, 0, {}, true, {}},
    };
    rig.prompts->textAnswer = "USER,hello";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.focus.IsOk()) rig.select({c.focus});
        BusRecorder bus({EVT_TOGGLE_DEBUG, EVT_CUSTOM_COMMAND, EVT_LOCAL_SAVE_DEVICE_PASSWORD,
                         EVT_DISPLAY_SINGLE_MESSAGE_BOX});
        EXPECT_EQ(rig.press(c.keyCode, c.modifiers, c.unicode), c.passedOn);
        EXPECT_EQ(bus.order(), c.ids);
        if (c.keyCode == WXK_F9 && !c.ids.empty()) {
            const auto forget = bus.payloads<EVT_LOCAL_SAVE_DEVICE_PASSWORD>()[0];
            EXPECT_EQ(forget.address, 10u);
            EXPECT_EQ(forget.connectionId, 1);
            EXPECT_TRUE(forget.string.empty());
        }
    }
    // Shift+F10 opens the focused node's menu, the root's when nothing is focused.
    rig.tree->UnselectAll();
    rig.tree->ClearFocusedItem();
    rig.prompts->popups.clear();
    EXPECT_FALSE(rig.press(WXK_F10, wxMOD_SHIFT));
    rig.select({rig.deviceNode(1, 10)});
    EXPECT_FALSE(rig.press(WXK_F10, wxMOD_SHIFT));
    EXPECT_EQ(rig.prompts->popups, (std::vector<wxMenu*>{rig.controller->menu(0), rig.controller->menu(2)}));
    // From the keyboard the menu opens at the node, not wherever the pointer happens to be.
    wxRect device;
    ASSERT_TRUE(rig.tree->GetBoundingRect(rig.deviceNode(1, 10), device, true));
    ASSERT_EQ(rig.prompts->popupPoints.size(), 2u);
    const wxPoint at = rig.prompts->popupPoints[1];
    EXPECT_NE(at, wxDefaultPosition);
    EXPECT_TRUE(at.x >= device.GetLeft() && at.x <= device.GetRight()) << at.x;
    EXPECT_EQ(at.y, device.GetBottom());
}
