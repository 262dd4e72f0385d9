// The main window's messages in this test process under a private Xvfb display: single message boxes, the
// list box of coalescable messages and the device password prompt.
#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/xrc/xmlres.h>

#include "GuiRig.h"
#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/EventBus.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/RequestDevicePasswordPayload.h"
#include "gui/MainMessages.h"
#include "support/BusRecorder.h"
#include "support/WxTestApp.h"

namespace {
const int kConnected = 3;
}  // namespace

class MainMessagesTest : public MainWindowTest {};

TEST_F(MainMessagesTest, SingleAndListedMessages) {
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
    wxListCtrl* list = rig.controller->messages().listMessageList();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(rig.controller->messages().listMessageBox()->IsShown());
    EXPECT_EQ(rig.controller->messages().listMessageBox()->GetTitle(), "Quorvane Client");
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
    ok.SetEventObject(rig.controller->messages().listMessageBox());
    rig.controller->messages().listMessageBox()->GetEventHandler()->ProcessEvent(ok);
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_FALSE(rig.controller->messages().listMessageBox()->IsShown());
    Bus::post<EVT_DISPLAY_COALESCABLE_MESSAGE_BOX>(MessageBoxEvent("again", 2052));
    testsupport::pumpPending();
    EXPECT_EQ(list->GetItemCount(), 1);
    EXPECT_TRUE(rig.controller->messages().listMessageBox()->IsShown());
}

// A message whose last line was filled in empty (the server's error text of a failed use) shows as one row,
// whole: no trailing line break, the column as wide as the text beside its icon.
TEST_F(MainMessagesTest, ListedMessageShowsWhole) {
    GuiRig rig;
    rig.create();
    const wxString text = "There was a error using this device.";
    Bus::post<EVT_DISPLAY_COALESCABLE_MESSAGE_BOX>(MessageBoxEvent(text + "\n", 516));
    testsupport::pumpPending();
    wxListCtrl* list = rig.controller->messages().listMessageList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(list->GetItemText(0), text);
    const int iconWidth = 16;
    EXPECT_GE(list->GetColumnWidth(0), list->GetTextExtent(text).x + iconWidth);
    EXPECT_GE(list->GetClientSize().x, list->GetTextExtent(text).x + iconWidth);
}

TEST_F(MainMessagesTest, PasswordPrompt) {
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

// The prompt says which device of which server asks (the device's nickname before its product, the
// server's name before its serial; the address of a device the tree does not show), and, when the server
// refused the last password, that it was wrong.
TEST_F(MainMessagesTest, PasswordPromptNamesTheDeviceAndItsServer) {
    struct Case {
        const char* name;
        const char* serverName;  // "" : the server sent none
        const char* nickname;
        bool shown;  // the device is in the tree
        bool wrong;
        const char* message;
    };
    const Case cases[] = {
        {"product", "Lab Hub", "", true, false, "Stick on Lab Hub is protected by a password."},
        {"nickname", "Lab Hub", "Left Stick", true, false, "Left Stick on Lab Hub is protected by a password."},
        {"serialOfANamelessServer", "", "", true, false, "Stick on SER- is protected by a password."},
        {"unknownDevice", "Lab Hub", "", false, false, "10 on Lab Hub is protected by a password."},
        {"wrongPassword", "Lab Hub", "", true, true,
         "The password was wrong. Please try again.\nStick on Lab Hub is protected by a password."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiRig rig;
        rig.create();
        rig.connect(1, kConnected, c.serverName);
        if (c.shown) {
            DeviceEvent device = GuiRig::device(1, 10, 1, "Stick");
            device.nickname = c.nickname;
            rig.share(device);
        }
        Bus::post<EVT_REQUEST_DEVICE_PASSWORD>(RequestDevicePasswordPayload(10, 1, c.wrong));
        testsupport::pumpPending();
        EXPECT_EQ(rig.prompts->lastPasswordMessage, c.message);
        EXPECT_EQ(rig.prompts->lastAskUser, c.wrong);
    }
}
