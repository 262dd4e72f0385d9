// The menu-bar icon, the close box, the log viewer, and real mouse and key input through the toolkit's
// input simulator, under the private display.
#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/xrc/xmlres.h>

#include "GuiRig.h"
#include "support/GuiTestApp.h"
#include "foundation/AppExitRequestPayload.h"
#include "foundation/EventBus.h"
#include "foundation/LogItemEvent.h"
#include "foundation/PeerLog.h"
#include "gui/CustomLogViewerController.h"
#include "gui/GUIFrame.h"
#include "gui/IconAnimation.h"
#include "gui/LogLineFormat.h"
#include "gui/MainMenus.h"
#include "gui/QvuiTaskbarIcon.h"
#include "support/BusRecorder.h"
#include "support/WxTestApp.h"

namespace {
class WindowParts : public ::testing::Test {
protected:
    void SetUp() override {
        if (!guitest::ensureGuiApp()) GTEST_SKIP() << "no display";
    }
};

// Frames shown until the animation stops.
std::vector<int> playUntilStopped(IconAnimation& animation) {
    std::vector<int> frames;
    for (int guard = 0; guard < 100; ++guard) {
        const IconAnimation::Step step = animation.next();
        frames.push_back(step.frame);
        if (step.stop) break;
    }
    return frames;
}

// A log record as the memory target hands it on; `peerCaused`: marked as a server's or a retry's (PeerLog).
void postLog(unsigned long level, const char* message, bool peerCaused = false) {
    wxLogRecordInfo info;
    info.timestamp = 1700000000;
    if (peerCaused) info.StoreValue(PeerLog::causeKey, wxUIntPtr(1));
    Bus::post<EVT_LOGGED_ITEM>(LogItemEvent(level, message, info));
    testsupport::pumpPending();
}
}  // namespace

TEST(IconAnimationTest, FirstAnimationHasThirtyStepsLaterOnesFour) {
    IconAnimation animation;
    const std::vector<int> first = playUntilStopped(animation);
    ASSERT_EQ(first.size(), 30u);
    EXPECT_EQ(std::vector<int>(first.begin(), first.begin() + 5), (std::vector<int>{1, 2, 3, 0, 1}));
    EXPECT_EQ(first.back(), 0);
    EXPECT_EQ(playUntilStopped(animation), (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(playUntilStopped(animation), (std::vector<int>{1, 2, 3, 0}));
}

TEST(LogLineFormatTest, PrefixesByLevel) {
    const std::pair<unsigned long, const char*> cases[] = {
        {0, "FATAL :"}, {1, "ERROR :"}, {2, "WARN  :"}, {3, "INFO  :"}, {5, "INFO  :"}, {100, "INFO  :"}};
    for (const auto& [level, prefix] : cases) EXPECT_STREQ(LogLineFormat::prefix(level), prefix) << level;
    const wxString line = LogLineFormat::line(2, 1700000000, "disk full");
    EXPECT_TRUE(line.EndsWith(" WARN  :disk full\n")) << line;
    EXPECT_EQ(line.length(), wxString("2023-11-14 22:13:20 WARN  :disk full\n").length());
}

TEST_F(WindowParts, MenuBarIcon) {
    GuiRig rig;
    rig.create();
    QvuiTaskbarIcon* icon = rig.controller->taskbarIconObject();
    ASSERT_NE(icon, nullptr);
    std::unique_ptr<wxMenu> menu(icon->CreatePopupMenu());
    ASSERT_EQ(menu->GetMenuItemCount(), 3u);
    EXPECT_EQ(menu->FindItemByPosition(0)->GetItemLabelText(), "Show");
    EXPECT_EQ(menu->FindItemByPosition(0)->GetId(), QvuiTaskbarIcon::ID_SHOW);
    EXPECT_TRUE(menu->FindItemByPosition(1)->IsSeparator());
    EXPECT_EQ(menu->FindItemByPosition(2)->GetItemLabelText(), "Exit");

    rig.controller->start();
    rig.controller->mainFrame()->Hide();
    BusRecorder bus({EVT_DISPLAY_MAINFRAME, EVT_APP_EXIT_REQUEST});
    for (int id : {int(QvuiTaskbarIcon::ID_SHOW), int(QvuiTaskbarIcon::ID_EXIT)}) {
        wxCommandEvent click(wxEVT_MENU, id);
        icon->ProcessEvent(click);
    }
    testsupport::pumpPending();
    EXPECT_EQ(bus.order(), (std::vector<EventId>{EVT_DISPLAY_MAINFRAME, EVT_APP_EXIT_REQUEST}));
    EXPECT_TRUE(bus.payloads<EVT_APP_EXIT_REQUEST>()[0].askIfInUse);
    // EVT_DISPLAY_MAINFRAME brought the hidden window back.
    EXPECT_TRUE(rig.controller->mainFrame()->IsShown());
    EXPECT_FALSE(rig.controller->mainFrame()->IsIconized());
}

TEST_F(WindowParts, CloseBoxHidesWithATrayAndMinimisesWithout) {
    GuiRig rig;
    rig.create();
    rig.controller->start();
    GUIFrame* frame = rig.controller->mainFrame();
    // No tray: the window is minimised (which needs a window manager to show), never hidden.
    rig.controller->closeToTray(false);
    EXPECT_TRUE(frame->IsShown());
    EXPECT_FALSE(rig.controller->taskbarIconObject()->animating());

    rig.controller->closeToTray(true);
    EXPECT_FALSE(frame->IsShown());
    EXPECT_TRUE(rig.controller->taskbarIconObject()->animating());
    Bus::postSignal<EVT_DISPLAY_MAINFRAME>();
    testsupport::pumpPending();
    EXPECT_TRUE(frame->IsShown());

    // The close box itself never destroys the frame.
    EXPECT_FALSE(frame->Close(false));
    testsupport::pumpPending();
    EXPECT_FALSE(frame->IsBeingDeleted());
}

TEST_F(WindowParts, LogViewer) {
    GuiRig rig;
    rig.create();
    CustomLogViewerController* viewer = rig.controller->logViewerController();
    wxTextCtrl* text = viewer->text();
    // The main window is named "test": the log went there, and the viewer says so.
    EXPECT_EQ(text->GetValue(), "This log has been redirected to test");
    text->Clear();

    postLog(3, "hello");
    EXPECT_TRUE(text->GetValue().EndsWith(" INFO  :hello\n"));
    EXPECT_FALSE(viewer->dialog()->IsShown());
    // What a server or a retry causes is kept at its level without bringing the window forward.
    postLog(1, "the server sent a document nobody asked for", true);
    postLog(2, "the link failed again", true);
    EXPECT_TRUE(text->GetValue().Contains(" ERROR :the server sent a document nobody asked for\n"));
    EXPECT_TRUE(text->GetValue().EndsWith(" WARN  :the link failed again\n"));
    EXPECT_FALSE(viewer->dialog()->IsShown());
    postLog(2, "careful");
    EXPECT_TRUE(text->GetValue().EndsWith(" WARN  :careful\n"));
    EXPECT_TRUE(viewer->dialog()->IsShown());

    // Clear asks the log target (43); the memory target answers 44, which empties the text.
    BusRecorder bus({EVT_CLEAR_LOG});
    wxCommandEvent clear(wxEVT_BUTTON, XRCID("clearButton"));
    viewer->dialog()->GetEventHandler()->ProcessEvent(clear);
    testsupport::pumpPending();
    EXPECT_EQ(bus.count(EVT_CLEAR_LOG), 1u);
    EXPECT_FALSE(text->GetValue().empty());  // no answer yet
    Bus::postSignal<EVT_LOG_CLEARED>();
    testsupport::pumpPending();
    EXPECT_TRUE(text->GetValue().empty());

    // Copy, read back from the clipboard.
    postLog(3, "copied line");
    wxCommandEvent copy(wxEVT_BUTTON, XRCID("copyButton"));
    viewer->dialog()->GetEventHandler()->ProcessEvent(copy);
    wxString pasted;
    if (wxTheClipboard->Open()) {
        wxTextDataObject data;
        if (wxTheClipboard->GetData(data)) pasted = data.GetText();
        wxTheClipboard->Close();
    }
    EXPECT_EQ(pasted, text->GetValue());

    // Close hides; the menu item shows the same window with its text.
    wxCommandEvent close(wxEVT_BUTTON, XRCID("closeButton"));
    viewer->dialog()->GetEventHandler()->ProcessEvent(close);
    EXPECT_FALSE(viewer->dialog()->IsShown());
    rig.click("systemMessagesMenuItem");
    testsupport::pumpPending();
    EXPECT_TRUE(viewer->dialog()->IsShown());
    EXPECT_TRUE(text->GetValue().Contains("copied line"));
}

// Real input: a right click on a device, Return on it, Shift+F10 on the focused node.
TEST_F(WindowParts, MouseAndKeysThroughTheInputSimulator) {
    GuiRig rig;
    rig.create();
    rig.controller->start();
    rig.connect(1, 3);
    rig.share(GuiRig::device(1, 10, 1, "Printer"));
    GUIFrame* frame = rig.controller->mainFrame();
    frame->Raise();
    testsupport::pumpUntil([&] { return frame->IsShownOnScreen(); });
    wxYield();
    const wxTreeItemId device = rig.deviceNode(1, 10);
    wxRect rect;
    ASSERT_TRUE(rig.tree->GetBoundingRect(device, rect, true));
    wxUIActionSimulator input;
    input.MouseMove(rig.tree->ClientToScreen(rect.GetPosition() + wxPoint(5, rect.height / 2)));
    wxYield();
    input.MouseClick(wxMOUSE_BTN_RIGHT);
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        wxYield();
        return !rig.prompts->popups.empty();
    }));
    EXPECT_EQ(rig.prompts->popups.back(), rig.controller->menus().menu(2));
    EXPECT_TRUE(rig.tree->IsSelected(device));

    BusRecorder bus({EVT_REQUEST_USE_DEVICE});
    rig.tree->SetFocus();
    input.Char(WXK_RETURN);
    EXPECT_TRUE(testsupport::pumpUntil([&] {
        wxYield();
        return bus.count(EVT_REQUEST_USE_DEVICE) == 1;
    }));

    rig.prompts->popups.clear();
    input.Char(WXK_F10, wxMOD_SHIFT);
    EXPECT_TRUE(testsupport::pumpUntil([&] {
        wxYield();
        return !rig.prompts->popups.empty();
    }));
    if (!rig.prompts->popups.empty()) {
        EXPECT_EQ(rig.prompts->popups.back(), rig.controller->menus().menu(2));
    }
}
