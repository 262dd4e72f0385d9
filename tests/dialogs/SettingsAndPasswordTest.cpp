// The settings dialog and the saveable password prompt, driven inside their modal loops.
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "DialogFixture.h"
#include "dialogs/DialogPrompts.h"
#include "dialogs/SaveablePasswordDialog.h"
#include "dialogs/SettingsDialogController.h"
#include "foundation/AppExitRequestPayload.h"
#include "foundation/ClientId.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/MessageBoxStyle.h"
#include "support/BusRecorder.h"
#include "support/ChildProcess.h"

namespace {
class SettingsAndPassword : public DialogFixture {};

// Answers questions from a list (No when none is left) and file choosers with one path.
struct ScriptedPrompts : DialogPrompts {
    std::vector<wxString> questions;
    std::vector<int> answers;
    wxString chosenFile;
    int askQuestion(wxWindow*, const wxString& text, long, const wxString&, const wxString&, const wxString&) override {
        questions.push_back(text);
        if (answers.empty()) return wxID_NO;
        const int answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    bool chooseFile(wxWindow*, const wxString&, const wxString&, wxString* path) override {
        if (chosenFile.empty()) return false;
        *path = chosenFile;
        return true;
    }
};

struct Edit {
    const char* control;
    const char* text;
};
struct SaveCase {
    const char* name;
    std::vector<Edit> edits;
    std::vector<int> answers;
    bool asked;
    std::vector<std::pair<const char*, const char*>> stored;  // key, stored text
};

TEST_F(SettingsAndPassword, SettingsSaveWritesValuesOnlyWhenChangedAndConfirmed) {
    const SaveCase cases[] = {
        {"unchanged", {}, {wxID_YES}, false, {}},
        {"changedAndBack",
         {{"serverPingPeriodTextCtrl", "9"}, {"serverPingPeriodTextCtrl", "3"}},
         {wxID_YES},
         false,
         {}},
        {"answeredNo", {{"serverPingPeriodTextCtrl", "9"}}, {wxID_NO}, true, {}},
        {"lowestValuesStoredAsTyped",
         {{"serverPingPeriodTextCtrl", "2"},
          {"serverPingTimeoutTextCtrl", "3"},
          {"settingsLookupPeriodTextCtrl", "10"},
          {"settingsLookupWaitTextCtrl", "2"},
          {"settingsLookupResolutionTextCtrl", " 2 "},
          {"compressionThresholdTextCtrl", "0"},
          {"settingsAutoUseDelayTextCtrl", "5"},
          {"sslPortTextCtrl", "7574,443"}},
         {wxID_YES},
         true,
         {{"/Transport/PingInterval", "2"},
          {"/Transport/PingTimeout", "3"},
          {"/General/AutoRefreshLookupPeriod", "10"},
          {"/General/BonjourLookupTimeout", "2"},
          {"/General/BonjourResolverTimeout", "2"},
          {"/Transport/CompressionLimit", "0"},
          {"/General/AutoUseDelaySec", "5"},
          {"/General/Language", "EN-US"},
          {"/General/SSLPort", "7574,443"}}},
        {"negativeCompression",
         {{"compressionThresholdTextCtrl", "-5"}, {"serverPingTimeoutTextCtrl", "4"}},
         {wxID_YES},
         true,
         {{"/Transport/CompressionLimit", "-5"}, {"/Transport/PingTimeout", "4"}}},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApplication application;
        ScriptedPrompts prompts;
        prompts.answers = c.answers;
        BusRecorder bus({EVT_APP_EXIT_REQUEST});
        ModalScript script;
        script.waitFor("settingsDialog");
        for (const Edit& edit : c.edits) script.setText(edit.control, edit.text);
        script.click("settingsSaveButton");
        SettingsDialogController dialog(frame, &application, &prompts);
        testsupport::pumpPending();
        ASSERT_TRUE(script.finished());
        EXPECT_EQ(prompts.questions.size(), c.asked ? 1u : 0u);
        const bool saved = !c.stored.empty();
        EXPECT_EQ(application.writeCount() > 0, saved);
        EXPECT_EQ(bus.count(EVT_APP_EXIT_REQUEST), saved ? 1u : 0u);
        EXPECT_EQ(application.flags.relaunchClientOnExit.load(), saved);
        if (saved) {
            EXPECT_FALSE(bus.payloads<EVT_APP_EXIT_REQUEST>()[0].askIfInUse);
        }
        for (const auto& [key, text] : c.stored) EXPECT_EQ(application.get(key), text) << key;
    }
}

struct RefusalCase {
    const char* name;
    std::vector<Edit> edits;
    const char* refusedControl;
    const char* message;  // the start of the message the user is shown
};

// A field its setting cannot use is refused at Save, named with the range it takes: no question, nothing
// written, no restart, and the dialog stays open on that field's page.
TEST_F(SettingsAndPassword, SettingsSaveRefusesAFieldItsSettingCannotUse) {
    const RefusalCase cases[] = {
        {"pingPeriodWord", {{"serverPingPeriodTextCtrl", "abc"}}, "serverPingPeriodTextCtrl",
         "Server ping period takes a whole number from 2 to 255: \"abc\" does not fit"},
        {"pingPeriodOne", {{"serverPingPeriodTextCtrl", "1"}}, "serverPingPeriodTextCtrl",
         "Server ping period takes a whole number from 2 to 255"},
        {"pingTimeoutNegative", {{"serverPingTimeoutTextCtrl", "-5"}}, "serverPingTimeoutTextCtrl",
         "Server ping timeout takes a whole number from 4 to 86400"},
        {"pingTimeoutNotAboveTheTypedPeriod",
         {{"serverPingPeriodTextCtrl", "20"}, {"serverPingTimeoutTextCtrl", "20"}},
         "serverPingTimeoutTextCtrl", "Server ping timeout takes a whole number from 21 to 86400"},
        {"sslPortBeyond", {{"sslPortTextCtrl", "7574,70000"}}, "sslPortTextCtrl",
         "SSL port takes port numbers from 1 to 65535, separated by commas"},
        {"lookupPeriodFive", {{"settingsLookupPeriodTextCtrl", "5"}}, "settingsLookupPeriodTextCtrl",
         "Look for servers every takes a whole number from 10 to 86400"},
        {"compressionWord", {{"compressionThresholdTextCtrl", "abc"}}, "compressionThresholdTextCtrl",
         "Compression threshold takes a whole number from -2147483648 to 2147483647"},
        {"autoUseDelayWord", {{"settingsAutoUseDelayTextCtrl", "x1"}}, "settingsAutoUseDelayTextCtrl",
         "Auto-use delay takes a whole number from 0 to 31536000"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApplication application;
        ScriptedPrompts prompts;
        prompts.answers = {wxID_YES};
        BusRecorder bus({EVT_APP_EXIT_REQUEST, EVT_DISPLAY_SINGLE_MESSAGE_BOX});
        bool stillOpen = false, onItsPage = false;
        ModalScript script;
        script.waitFor("settingsDialog");
        for (const Edit& edit : c.edits) script.setText(edit.control, edit.text);
        script.click("settingsSaveButton").settle().then([&] {
            stillOpen = control<wxTextCtrl>(c.refusedControl) != nullptr;
            auto* book = control<wxNotebook>("settingsNotebook");
            auto* field = control<wxTextCtrl>(c.refusedControl);
            onItsPage = book && field && book->GetCurrentPage()->IsDescendant(field);
            return true;
        });
        script.click("settingsCancelButton");
        SettingsDialogController dialog(frame, &application, &prompts);
        testsupport::pumpPending();
        ASSERT_TRUE(script.finished());
        EXPECT_TRUE(stillOpen);
        EXPECT_TRUE(onItsPage);
        EXPECT_TRUE(prompts.questions.empty());
        EXPECT_EQ(application.writeCount(), 0);
        EXPECT_EQ(bus.count(EVT_APP_EXIT_REQUEST), 0u);
        const auto messages = bus.payloads<EVT_DISPLAY_SINGLE_MESSAGE_BOX>();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].text.StartsWith(c.message)) << messages[0].text;
        EXPECT_EQ(messages[0].style, MessageBoxStyle::error);
    }
}

TEST_F(SettingsAndPassword, SettingsShowStoredValuesAndAnUnknownLanguageIsSavedEmpty) {
    FakeApplication application;
    application.set("/General/Language", "XX-XX");
    application.set("/Transport/PingInterval", 7L);
    application.flags.qualifyByInterface = true;
    ScriptedPrompts prompts;
    prompts.answers = {wxID_YES};
    testsupport::TempDir dir;  // the chosen certificate exists: Save reads the files the fields name
    const std::string chosen = dir.file("client.pem");
    testsupport::writeFile(chosen, "a certificate");
    prompts.chosenFile = chosen;
    int selection = 0;
    wxString ping;
    bool byInterface = false, byName = true;
    ModalScript script;
    script.waitFor("settingsDialog").then([&] {
        selection = control<wxChoice>("languageChoice")->GetSelection();
        ping = control<wxTextCtrl>("serverPingPeriodTextCtrl")->GetValue();
        byInterface = control<wxCheckBox>("autoUseQualifyInterfaceCheckBox")->GetValue();
        byName = control<wxCheckBox>("autoUseQualifyNameCheckBox")->GetValue();
        return true;
    });
    script.click("clientCertBrowseButton").click("settingsSaveButton");
    SettingsDialogController dialog(frame, &application, &prompts);
    testsupport::pumpPending();
    ASSERT_TRUE(script.finished());
    EXPECT_EQ(selection, wxNOT_FOUND);
    EXPECT_EQ(ping, "7");
    EXPECT_TRUE(byInterface);
    EXPECT_FALSE(byName);
    EXPECT_EQ(application.get("/General/Language"), "");
    EXPECT_EQ(application.get("/General/SSLClientCert"), chosen);
    EXPECT_EQ(application.get("/General/QualifyByInterface"), "1");
}

TEST_F(SettingsAndPassword, RestoreDefaultsAsksThenQuitsWithoutTheInUseQuestion) {
    struct Case {
        const char* name;
        bool frontEnd;
        int answer;
    };
    const Case cases[] = {{"no", false, wxID_NO}, {"desktop", false, wxID_YES}, {"frontEnd", true, wxID_YES}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApplication application;
        application.flags.serviceFrontEnd = c.frontEnd;
        ScriptedPrompts prompts;
        prompts.answers = {c.answer};
        std::vector<wxString> commands;
        BusRecorder bus({EVT_APP_EXIT_REQUEST});
        bool stayedOpen = false;
        ModalScript script;
        script.waitFor("settingsDialog").click("settingsDefaultsButton").settle();
        script.then([&] {
            if (wxDialog* top = ModalScript::topModal()) {
                stayedOpen = true;
                top->EndModal(0);
            }
            return true;
        });
        SettingsDialogController dialog(frame, &application, &prompts,
                                        [&](const wxString& command) { commands.push_back(command); });
        testsupport::pumpPending();
        const bool yes = c.answer == wxID_YES;
        EXPECT_EQ(stayedOpen, !yes);
        EXPECT_EQ(bus.count(EVT_APP_EXIT_REQUEST), yes ? 1u : 0u);
        if (yes) {
            EXPECT_FALSE(bus.payloads<EVT_APP_EXIT_REQUEST>()[0].askIfInUse);
        }
        EXPECT_EQ(application.flags.deleteConfigOnExit.load(), yes && !c.frontEnd);
        EXPECT_EQ(application.flags.relaunchClientOnExit.load(), yes && !c.frontEnd);
        EXPECT_EQ(application.flags.restartServiceOnExit.load(), yes && c.frontEnd);
        EXPECT_EQ(commands, c.frontEnd ? std::vector<wxString>{"DELETE_CONFIG_ON_EXIT"} : std::vector<wxString>{});
        EXPECT_EQ(application.writeCount(), 0);
    }
}

struct PasswordCase {
    const char* name;
    const char* version;
    bool askUser, hideSave;
    const char* user;  // typed over the user name, or null
    bool remember, ok;
    bool userRowShown;
    const char* answer;  // "<id>" stands for the client identity
    bool save;
};

TEST_F(SettingsAndPassword, PasswordPromptAnswersByServerVersion) {
    const PasswordCase cases[] = {
        {"older", "4.1.8", true, false, nullptr, false, true, false, "pw", false},
        {"newerNoUser", "4.1.9", false, false, nullptr, true, true, false, "<id>\\pw", true},
        {"newerUserChanged", "4.2.0", true, false, "bob", false, true, true, "bob\\pw", false},
        {"saveHidden", "4.1.8", false, true, nullptr, false, true, false, "pw", false},
        {"cancelled", "4.2.0", true, false, nullptr, true, false, true, "", false},
    };
    for (const PasswordCase& c : cases) {
        SCOPED_TRACE(c.name);
        bool userShown = false, saveShown = false;
        wxString userText;
        ModalScript script;
        script.waitFor("saveablePasswordDialog").then([&] {
            userShown = control<wxTextCtrl>("usernameTextCtrl")->IsShown();
            userText = control<wxTextCtrl>("usernameTextCtrl")->GetValue();
            saveShown = control<wxCheckBox>("saveCheckBox")->IsShown();
            return true;
        });
        if (c.user) script.setText("usernameTextCtrl", c.user);
        script.setText("passwordTextCtrl", "pw");
        if (c.remember) script.click("saveCheckBox");
        script.click(c.ok ? "okButton" : "cancelButton");
        SaveablePasswordDialog prompt(frame, "Please enter the password to use this device", c.version, c.askUser,
                                      c.hideSave);
        ASSERT_TRUE(script.finished());
        EXPECT_EQ(userShown, c.userRowShown);
        EXPECT_EQ(saveShown, !c.hideSave);
        EXPECT_EQ(userText, ClientId::calcClientId());
        wxString expected(c.answer);
        expected.Replace("<id>", ClientId::calcClientId());
        EXPECT_EQ(prompt.getPassword(), expected);
        EXPECT_EQ(prompt.getSave(), c.save);
    }
}
}  // namespace
