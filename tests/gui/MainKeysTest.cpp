// The main window's keys in this test process under a private Xvfb display: the menu key, debug, the
// custom command and forgetting saved device passwords.
#include <gtest/gtest.h>

#include "GuiRig.h"
#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/EventBus.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/StringPayload.h"
#include "gui/MainMenus.h"
#include "support/BusRecorder.h"
#include "support/WxTestApp.h"

namespace {
// Connection state value that rig.connect is given in these tests to put a server in the tree as
// connected.
const int kConnected = 3;
}  // namespace

// Adds nothing to MainWindowTest, so these tests use its setup and are grouped under their own
// name.
class MainKeysTest : public MainWindowTest {};

// One rig serves every case, so the selection and saved passwords left by one case carry into the
// next, and the order of the cases matters.
TEST_F(MainKeysTest, Keys) {
    GuiRig rig;
    // Set before create so the window reads it at creation; the entry covers device 10 of the
    // server with serial SER-hub1 and not device 11, which is why only the "saved" Shift+F9 case
    // posts anything.
    rig.app.set("/General/PresavedPasswords", "SER-hub1.10,pw1");
    rig.create();
    rig.connect(1, kConnected);
    rig.share(GuiRig::device(1, 10, 1, "Saved"));
    rig.share(GuiRig::device(1, 11, 1, "NotSaved"));
    // passedOn is what press returns, true when the key went on past the window's handler; ids
    // lists the recorded events in the order they were posted.
    struct Case {
        const char* name;
        int keyCode, modifiers;
        wxChar unicode;
        // A default-constructed id is not IsOk, so the case leaves the selection as the previous
        // case set it.
        wxTreeItemId focus;
        bool passedOn;
        std::vector<EventId> ids;
    };
    // Shift+F8 needs no focused node, while Shift+F9 acts only on a device whose password is
    // saved; the unmodified F8 and F9 cases post nothing and are passed on.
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
    // Alt+C asks for text through the prompts stub; this answer is a client command that is sent,
    // so the Alt+C case expects EVT_CUSTOM_COMMAND.
    rig.prompts->textAnswer = "USER,traceMsgs=on";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.focus.IsOk()) rig.select({c.focus});
        // Built inside the loop so each case sees only the events posted by its own key press.
        BusRecorder bus({EVT_TOGGLE_DEBUG, EVT_CUSTOM_COMMAND, EVT_LOCAL_SAVE_DEVICE_PASSWORD,
                         EVT_DISPLAY_SINGLE_MESSAGE_BOX});
        EXPECT_EQ(rig.press(c.keyCode, c.modifiers, c.unicode), c.passedOn);
        EXPECT_EQ(bus.order(), c.ids);
        // Only the Shift+F9 case that posts reaches this block; its request must name device 10 on
        // connection 1 and carry an empty string, which is how forgetting differs from saving a
        // password.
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
    // Emptied so that only the two menus opened below are compared.
    rig.prompts->popups.clear();
    EXPECT_FALSE(rig.press(WXK_F10, wxMOD_SHIFT));
    rig.select({rig.deviceNode(1, 10)});
    EXPECT_FALSE(rig.press(WXK_F10, wxMOD_SHIFT));
    // menu(0) is the root's menu and menu(2) the device menu, one for each Shift+F10 in order.
    EXPECT_EQ(rig.prompts->popups, (std::vector<wxMenu*>{rig.controller->menus().menu(0), rig.controller->menus().menu(2)}));
    // From the keyboard the menu opens at the node, not wherever the pointer happens to be.
    wxRect device;
    // The final true asks for the rectangle of the label text only, which is where the
    // keyboard-opened menu is placed.
    ASSERT_TRUE(rig.tree->GetBoundingRect(rig.deviceNode(1, 10), device, true));
    ASSERT_EQ(rig.prompts->popupPoints.size(), 2u);
    const wxPoint at = rig.prompts->popupPoints[1];
    // wxDefaultPosition would mean the menu opens at the pointer.
    EXPECT_NE(at, wxDefaultPosition);
    EXPECT_TRUE(at.x >= device.GetLeft() && at.x <= device.GetRight()) << at.x;
    // The top edge of the menu sits on the bottom edge of the device's label.
    EXPECT_EQ(at.y, device.GetBottom());
}

// Alt+C: a command that would do nothing is not sent; the user is told why.
TEST_F(MainKeysTest, AnUnknownCustomCommandIsToldNotSent) {
    // A single rig is used, and the text answer is replaced before each press.
    GuiRig rig;
    rig.create();
    struct Case {
        const char* typed;
        // An empty string means the command must be posted and no box shown.
        const char* told;  // empty: sent
    };
    // The first two cases show that upper- or lower-case commands are both accepted; the last
    // three show each kind of refusal.
    const Case cases[] = {
        {"driver,reset", ""},
        {"USER,TRACEMSGS=OFF", ""},
        {"hello", "\"hello\" is not a custom command. A custom command is DRIVER,<command> for the USB driver, or "
                  "USER,traceMsgs=on (or off) for the client."},
        {"DRIVER,", "\"DRIVER,\" names no command after the comma."},
        {"USER,hello", "\"hello\" is not a command of the client: it knows traceMsgs=on and traceMsgs=off."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        rig.prompts->textAnswer = c.typed;
        BusRecorder bus({EVT_CUSTOM_COMMAND, EVT_DISPLAY_SINGLE_MESSAGE_BOX});
        // Alt+C is consumed whether the command is sent or refused.
        EXPECT_FALSE(rig.press('C', wxMOD_ALT, 'C'));
        if (!*c.told) {
            EXPECT_EQ(bus.order(), (std::vector<EventId>{EVT_CUSTOM_COMMAND}));
            continue;
        }
        ASSERT_EQ(bus.order(), (std::vector<EventId>{EVT_DISPLAY_SINGLE_MESSAGE_BOX}));
        const auto box = bus.payloads<EVT_DISPLAY_SINGLE_MESSAGE_BOX>()[0];
        // Find returning 0 means the shown text begins with the expected message; more text may
        // follow it.
        EXPECT_EQ(box.text.Find(c.told), 0) << box.text;
        EXPECT_EQ(box.style, 516);
    }
}
