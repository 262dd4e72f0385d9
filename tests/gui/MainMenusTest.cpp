// The main window's pop-up menus in this test process under a private Xvfb display: the menu filter, each
// menu's preparation for the clicked node, and the items' requests, questions and dialogs.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/xrc/xmlres.h>

#include "GuiRig.h"
#include "foundation/AppExitRequestPayload.h"
#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/EventBus.h"
#include "foundation/IgnoreDevicePayload.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/ToggleAutoUsePayload.h"
#include "gui/GUIFrame.h"
#include "gui/MainMenus.h"
#include "dialogs/TreeItemData.h"
#include "support/BusRecorder.h"
#include "support/WxTestApp.h"

namespace {
// Connection state value passed to rig.connect for a connected server.
const int kConnected = 3;

// Looks the item up by its XRC id, so an item removed by the filter is simply not found.
bool hasItem(wxMenu* menu, const char* name) { return menu->FindItem(XRCID(name)) != nullptr; }
}  // namespace

class MainMenusTest : public MainWindowTest {};

// Each case builds its own rig, because the show and hide settings and the front-end flag are read
// when the window is created.
TEST_F(MainMenusTest, MenuFilter) {
    struct Case {
        const char* name;
        const char* show;
        const char* hide;
        bool serviceFrontEnd;
        // The part before the colon chooses the menu through menuOf, and the part after it is the
        // XRC name of the item.
        std::vector<const char*> absent;   // "Menu:item"
        std::vector<const char*> present;  // "Menu:item"
    };
    // By default the hot-keys and Use All items are hidden until shown. A "Menu^Label" token hides
    // only in the named menu. A key such as EXIT_MENU_ITEM hides its item. A leading blank keeps
    // the exit item. As a service front end, the service item is labelled Uninstall and no longer
    // matches the Install text.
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
        // Entries starting with "Root" map to menu 0, those starting with "Server" to menu 1, and
        // any other to menu 2, the device menu.
        auto menuOf = [&](const wxString& entry) {
            return rig.controller->menus().menu(entry.StartsWith("Root") ? 0 : entry.StartsWith("Server") ? 1 : 2);
        };
        for (const char* entry : c.absent)
            EXPECT_FALSE(hasItem(menuOf(entry), wxString(entry).AfterFirst(':').c_str())) << entry;
        for (const char* entry : c.present)
            EXPECT_TRUE(hasItem(menuOf(entry), wxString(entry).AfterFirst(':').c_str())) << entry;
        // The service item may have been hidden, so its label is checked only when it is still
        // present.
        wxMenuItem* service = rig.controller->menus().menu(0)->FindItem(XRCID("installUninstallServiceMenuItem"));
        if (service) {
            EXPECT_EQ(service->GetItemLabelText(),
                      c.serviceFrontEnd ? "Uninstall Client Service" : "Install Client as a Service");
        }
    }
}

// Hiding the only item between two separators would leave two separators next to each other; the
// filter keeps just one of them.
TEST_F(MainMenusTest, HidingEveryItemBetweenTwoSeparatorsLeavesOne) {
    GuiRig rig;
    rig.app.set("/General/HideMenuItems", "ServerMenu^Reverse Clients...");
    rig.create();
    wxMenu* menu = rig.controller->menus().menu(1);
    int separators = 0;
    for (wxMenuItem* item : menu->GetMenuItems()) separators += item->IsSeparator();
    EXPECT_EQ(separators, 1);
    EXPECT_EQ(menu->GetMenuItemCount(), 3u);  // auto-use, separator, properties
}

// One rig is used while settings change between calls, so each showDeviceMenu or showServerMenu
// must read the settings again when it prepares the menu.
TEST_F(MainMenusTest, MenuPreparation) {
    GuiRig rig;
    // With both qualifiers on, an auto-use key is built from the server name, a bar and the
    // interface name, then the device address, as in "/AutoShare/Office|en0.10" below.
    rig.app.flags.qualifyByName = true;
    rig.app.flags.qualifyByInterface = true;
    rig.create();
    rig.connect(1, kConnected, "Office");
    // Only this device carries the server name and interface that make up the qualifier; the
    // second device is there so two can be selected.
    DeviceEvent first = GuiRig::device(1, 10, 1, "Printer");
    first.serverName = "Office";
    first.serverInterfaceName = "en0";
    rig.share(first);
    rig.share(GuiRig::device(1, 11, 1, "Scanner"));
    wxMenu* deviceMenu = rig.controller->menus().menu(2);
    wxMenu* serverMenu = rig.controller->menus().menu(1);
    auto item = [](wxMenu* menu, const char* name) { return menu->FindItem(XRCID(name)); };

    // The port rule of this device, under the qualifier of name and interface.
    rig.app.set("/AutoShare/Office|en0.10", "1");
    rig.select({rig.deviceNode(1, 10)});
    // Called directly with the node's item data; it prepares the device menu and pops it up
    // through the prompts stub, which records it.
    rig.controller->menus().showDeviceMenu(static_cast<DeviceTreeItemData*>(rig.tree->GetItemData(rig.deviceNode(1, 10))));
    EXPECT_TRUE(item(deviceMenu, "autoSharePortMenuItem")->IsChecked());
    EXPECT_FALSE(item(deviceMenu, "autoShareDeviceMenuItem")->IsChecked());
    // The port rule being on does not tick or disable the per-device item.
    EXPECT_TRUE(item(deviceMenu, "autoShareDeviceMenuItem")->IsEnabled());
    EXPECT_EQ(item(deviceMenu, "shareMenuItem")->GetItemLabelText(), "Use this device");
    // Exactly one popup so far, because this is the first menu shown in this test.
    ASSERT_EQ(rig.prompts->popups.size(), 1u);
    EXPECT_EQ(rig.prompts->popups[0], deviceMenu);

    // Two selected: per-device items off; the use item follows only the auto-use rules.
    rig.select({rig.deviceNode(1, 10), rig.deviceNode(1, 11)});
    rig.controller->menus().showDeviceMenu(static_cast<DeviceTreeItemData*>(rig.tree->GetItemData(rig.deviceNode(1, 10))));
    for (const char* name : {"autoShareDeviceMenuItem", "ignoreDeviceMenuItem", "deviceCustomEventHandlerMenuItem",
                             "devicePropertiesMenuItem"})
        EXPECT_FALSE(item(deviceMenu, name)->IsEnabled()) << name;
    EXPECT_TRUE(item(deviceMenu, "shareMenuItem")->IsEnabled());

    // Every device auto-used: ticked and disabled everywhere.
    rig.app.set("/AutoShare/All", "1");
    rig.select({rig.deviceNode(1, 10)});
    rig.controller->menus().showDeviceMenu(static_cast<DeviceTreeItemData*>(rig.tree->GetItemData(rig.deviceNode(1, 10))));
    // With AutoShare/All set, each of the three per-device rules shows as ticked and cannot be
    // changed.
    for (const char* name : {"autoShareDeviceMenuItem", "autoSharePortMenuItem", "autoShareDevicePortMenuItem"}) {
        EXPECT_TRUE(item(deviceMenu, name)->IsChecked()) << name;
        EXPECT_FALSE(item(deviceMenu, name)->IsEnabled()) << name;
    }
    // With every device already auto-used, the use item is disabled as well.
    EXPECT_FALSE(item(deviceMenu, "shareMenuItem")->IsEnabled());
    rig.select({rig.serverNode(1)});
    rig.controller->menus().showServerMenu(static_cast<ConnectionTreeItemData*>(rig.tree->GetItemData(rig.serverNode(1))));
    EXPECT_TRUE(item(serverMenu, "autoShareServerMenuItem")->IsChecked());
    EXPECT_FALSE(item(serverMenu, "autoShareServerMenuItem")->IsEnabled());

    // All is removed so the root's auto-use-all item is expected unticked, while AlwaysOnTop has
    // just been set.
    rig.app.remove("/AutoShare/All");
    rig.app.set("/General/AlwaysOnTop", "1");
    rig.controller->menus().showRootMenu();
    EXPECT_TRUE(item(rig.controller->menus().menu(0), "alwaysOnTopMenuItem")->IsChecked());
    EXPECT_FALSE(item(rig.controller->menus().menu(0), "autoShareAllMenuItem")->IsChecked());
}

// The use item's label depends on who holds the device and, for a device used elsewhere, on
// whether the rig runs as administrator.
TEST_F(MainMenusTest, UseLabelsByDeviceState) {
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
        // The case's admin flag goes to the rig; only the last case sets it.
        GuiRig rig(c.admin);
        rig.create();
        rig.connect(1, kConnected);
        rig.share(c.device);
        rig.select({rig.deviceNode(1, 10)});
        rig.controller->menus().showDeviceMenu(static_cast<DeviceTreeItemData*>(rig.tree->GetItemData(rig.deviceNode(1, 10))));
        EXPECT_EQ(rig.controller->menus().menu(2)->FindItem(XRCID("shareMenuItem"))->GetItemLabelText(), c.label);
    }
}

// One rig and one recorder for all cases; clearing both at the start of each case keeps the cases
// apart.
TEST_F(MainMenusTest, ToggleUse) {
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
        // Checks that the reverse selection loop left the case's first device focused, since
        // toggleUse acts on the focused device.
        ASSERT_EQ(rig.tree->GetFocusedItem(), rig.deviceNode(1, c.selection.front()));
        // The action follows the focused device alone: a mixed selection with a free device
        // focused uses, and one with our device focused stops.
        rig.controller->menus().toggleUse();
        // Pumped so the posted requests and the launcher call are delivered before being checked.
        testsupport::pumpPending();
        EXPECT_EQ(bus.order(), c.ids);
        // A device used by someone else is not requested; its properties are launched instead.
        EXPECT_EQ(rig.launchers->calls, c.launched);
    }
}

// The rig runs as administrator so the use item becomes the disconnect item. wxID_NO is the "Yes,
// never prompt" button, which still disconnects and stores 0; cancel posts nothing.
TEST_F(MainMenusTest, DisconnectingAnotherUserAsksFirst) {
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
        // Storing 0 before create switches the question off, so the disconnect is posted at once.
        if (!c.prompt) rig.app.set("/General/KickUserPrompt", "0");
        rig.create();
        rig.connect(1, kConnected);
        rig.share(GuiRig::usedElsewhere(GuiRig::device(1, 12, 1, "Scanner"), "bob (1)", "h"));
        rig.prompts->answers = {c.answer};
        BusRecorder bus({EVT_PERFORM_STOP_USING_DEVICE});
        rig.select({rig.deviceNode(1, 12)});
        rig.click("shareMenuItem");
        EXPECT_EQ(static_cast<int>(bus.count(EVT_PERFORM_STOP_USING_DEVICE)), c.posted);
        // An empty value means the setting was not written, as after a plain yes or a cancel.
        EXPECT_EQ(rig.app.get("/General/KickUserPrompt"), c.promptAfter);
        if (c.prompt) {
            ASSERT_EQ(rig.prompts->questions.size(), 1u);
            EXPECT_EQ(rig.prompts->questions[0].text, "Are you sure you want to disconnect bob (1) from Scanner?");
            EXPECT_EQ(rig.prompts->questions[0].style, 1051);
            EXPECT_EQ(rig.prompts->questions[0].no, "Yes, never prompt");
        }
    }
}

TEST_F(MainMenusTest, IgnoreFlow) {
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
        // The fourth argument is the server version, which decides which question is asked.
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
        // Collects qualifyBySerial from each ignore request in the order posted; an empty list
        // means nothing was requested.
        for (const auto& request : bus.payloads<EVT_IGNORE_DEVICE_REQUEST>()) qualify.push_back(request.qualifyBySerial);
        EXPECT_EQ(qualify, c.qualifyBySerial);
    }
}

// A device in use by us is not ignored: a message box is shown instead, and no request is posted.
TEST_F(MainMenusTest, IgnoringADeviceInUseAsksToStopFirst) {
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

// ShowMenuItems makes the Use All item present, since it is hidden by default as MenuFilter shows.
TEST_F(MainMenusTest, UseAllAndCustomEventAndRootItems) {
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
    // The server's serial, not its name, identifies it in the auto-use toggle.
    EXPECT_EQ(bus.payloads<EVT_TOGGLE_AUTO_USE_BY_SERVER>()[0].serverSerial, "SER-hub1");

    rig.select({rig.deviceNode(1, 10)});
    rig.prompts->textAnswer = "CUSTOM1";
    rig.click("deviceCustomEventHandlerMenuItem");
    rig.prompts->textConfirmed = false;  // cancelled: nothing, although the earlier text is offered
    rig.click("deviceCustomEventHandlerMenuItem");
    ASSERT_EQ(bus.count(EVT_REQUEST_CUSTOM_EVENT), 1u);
    EXPECT_EQ(bus.payloads<EVT_REQUEST_CUSTOM_EVENT>()[0].string, "CUSTOM1");
    // The prompt is recorded as its text, a bar and the offered default; after the cancelled
    // second click the offered default is still the CUSTOM1 sent before.
    EXPECT_EQ(rig.prompts->textPrompts.back(), "Please enter a custom event for this device|CUSTOM1");
    rig.click("autoSharePortMenuItem");
    EXPECT_EQ(bus.count(EVT_TOGGLE_AUTO_USE_BY_PORT), 1u);

    rig.click("autoFindMenuItem");
    rig.click("systemMessagesMenuItem");
    rig.click("exitMenuItem");
    EXPECT_EQ(bus.count(EVT_TOGGLE_AUTO_FIND), 1u);
    EXPECT_EQ(bus.count(EVT_SHOW_SYSTEM_MESSAGES), 1u);
    ASSERT_EQ(bus.count(EVT_APP_EXIT_REQUEST), 1u);
    // Exit from the root menu asks for the exit with askIfInUse set.
    EXPECT_TRUE(bus.payloads<EVT_APP_EXIT_REQUEST>()[0].askIfInUse);

    rig.click("alwaysOnTopMenuItem");
    EXPECT_EQ(rig.app.get("/General/AlwaysOnTop"), "1");
    // The style is applied to the frame at once, not only saved.
    EXPECT_TRUE(rig.controller->mainFrame()->GetWindowStyleFlag() & wxSTAY_ON_TOP);
    rig.click("autoMinimizeMenuItem");
    EXPECT_EQ(rig.app.get("/General/AutoMinimize"), "1");
}

// With 2.4.4 and 2.4.5 both selected, reverse clients refuses the older server with one message
// and launches only for the newer one, so 2.4.5 is the lowest version accepted.
TEST_F(MainMenusTest, LaunchersAndReverseClientsVersion) {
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
    // Settings and the manual list need no node; the server properties item opens for the focused
    // server, SER-new here.
    rig.click("settingsMenuItem");
    rig.click("manualHubsMenuItem");
    rig.click("serverPropertiesMenuItem");
    EXPECT_EQ(rig.launchers->calls, (std::vector<wxString>{"settings", "manual hubs", "server SER-new"}));
}
