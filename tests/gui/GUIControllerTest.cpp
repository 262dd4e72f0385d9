// The main window controller's bus handlers, in this test process under a private Xvfb display.
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/wx.h>

#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/EventBus.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/RequestDevicePasswordPayload.h"
#include "gui/GUIController.h"
#include "GuiTestApp.h"
#include "support/FakeApplication.h"
#include "support/WxTestApp.h"
#include "support/XvfbServer.h"

namespace {
struct RecordingPrompts : GuiPrompts {
    std::vector<std::pair<wxString, long>> shown, listed;
    bool answerPassword = true;
    bool save = false;
    void showMessage(wxWindow*, const wxString& text, long style) override { shown.push_back({text, style}); }
    void addListedMessage(wxWindow*, const wxString& text, long style) override { listed.push_back({text, style}); }
    bool askPassword(wxWindow*, const wxString&, wxString* password, bool* saveIt) override {
        *password = "secret";
        *saveIt = save;
        return answerPassword;
    }
};

// Records the order in which ids 81 and 82 arrive.
struct PasswordSink : wxEvtHandler {
    std::vector<int> ids;
    std::vector<wxString> passwords;
    void onEvent(wxThreadEvent& event) {
        ids.push_back(event.GetId());
        if (auto payload = Bus::payloadOf<EVT_SET_DEVICE_PASSWORD>(event)) passwords.push_back(payload->string);
    }
    void onSave(wxThreadEvent& event) { ids.push_back(event.GetId()); }
};
}  // namespace

class GUIControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!guitest::ensureGuiApp()) GTEST_SKIP() << "no display";
        prompts = new RecordingPrompts;
        controller.reset(new GUIController("test", &app, false, prompts));
    }
    FakeApplication app;
    RecordingPrompts* prompts = nullptr;  // owned by the controller
    std::unique_ptr<GUIController> controller;
};

TEST_F(GUIControllerTest, MessageBoxesGoToTheirPrompt) {
    EXPECT_TRUE(app.guiActive);
    Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(MessageBoxEvent("one %s", 516));
    Bus::post<EVT_DISPLAY_COALESCABLE_MESSAGE_BOX>(MessageBoxEvent("two", 260));
    testsupport::pumpUntil([&] { return prompts->shown.size() == 1 && prompts->listed.size() == 1; });
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].first, "one %s");
    EXPECT_EQ(prompts->shown[0].second, 516);
    ASSERT_EQ(prompts->listed.size(), 1u);
    EXPECT_EQ(prompts->listed[0].second, 260);
}

TEST_F(GUIControllerTest, ShowAndHideTheMainWindow) {
    controller->start();
    Bus::postSignal<EVT_HIDE_MAINFRAME>();
    testsupport::pumpUntil([&] { return !controller->mainFrame()->IsShown(); });
    EXPECT_FALSE(controller->mainFrame()->IsShown());
    Bus::postSignal<EVT_DISPLAY_MAINFRAME>();
    testsupport::pumpUntil([&] { return controller->mainFrame()->IsShown(); });
    EXPECT_TRUE(controller->mainFrame()->IsShown());
}

TEST_F(GUIControllerTest, PasswordPromptSavesBeforeSendingAndCancelSendsNothing) {
    struct Case {
        const char* name;
        bool answer, save;
        std::vector<int> expectedIds;
    };
    const Case cases[] = {
        {"saved", true, true, {EVT_LOCAL_SAVE_DEVICE_PASSWORD, EVT_SET_DEVICE_PASSWORD}},
        {"not saved", true, false, {EVT_SET_DEVICE_PASSWORD}},
        {"cancelled", false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PasswordSink sink;
        Bus::bind<EVT_SET_DEVICE_PASSWORD>(&sink, &PasswordSink::onEvent);
        Bus::bind<EVT_LOCAL_SAVE_DEVICE_PASSWORD>(&sink, &PasswordSink::onSave);
        prompts->answerPassword = c.answer;
        prompts->save = c.save;
        Bus::post<EVT_REQUEST_DEVICE_PASSWORD>(RequestDevicePasswordPayload(7, 2, false));
        testsupport::pumpUntil([&] { return sink.ids.size() >= c.expectedIds.size(); }, std::chrono::seconds(2));
        testsupport::pumpPending();
        Bus::unbind<EVT_SET_DEVICE_PASSWORD>(&sink, &PasswordSink::onEvent);
        Bus::unbind<EVT_LOCAL_SAVE_DEVICE_PASSWORD>(&sink, &PasswordSink::onSave);
        std::vector<int> expected(c.expectedIds.begin(), c.expectedIds.end());
        EXPECT_EQ(sink.ids, expected);
        if (c.answer) {
            EXPECT_EQ(sink.passwords, std::vector<wxString>{"secret"});
        }
    }
}
