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
// Each test writes its ModalScript before building the dialog, because the dialog's constructor
// only returns once its modal loop has ended; that is why script.finished() can be asserted
// straight after construction.
class SettingsAndPassword : public DialogFixture {};

// Answers questions from a list (No when none is left) and file choosers with one path; keeps the messages.
struct ScriptedPrompts : DialogPrompts {
    // The text of each question asked, in order; the tests compare its size with how many
    // confirmations the dialog should have asked for.
    std::vector<wxString> questions;
    // Consumed from the front, one per question, so a list of one answers only the first question.
    std::vector<int> answers;
    // The text and style of each message shown; the refusal test expects exactly one, the error
    // box over the dialog.
    std::vector<std::pair<wxString, long>> messages;
    // Empty means the file chooser is treated as cancelled.
    wxString chosenFile;
    void showMessage(wxWindow*, const wxString& text, long style) override { messages.emplace_back(text, style); }
    // The style and the three button labels are ignored; only the question text is kept.
    int askQuestion(wxWindow*, const wxString& text, long, const wxString&, const wxString&, const wxString&) override {
        questions.push_back(text);
        // A question beyond the scripted answers gets No, so an unexpected extra question leads to
        // no save or restart.
        if (answers.empty()) return wxID_NO;
        const int answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    // On an empty chosenFile, path is left untouched and false is returned, as if the user
    // cancelled.
    bool chooseFile(wxWindow*, const wxString&, const wxString&, wxString* path) override {
        if (chosenFile.empty()) return false;
        *path = chosenFile;
        return true;
    }
};

// One typed edit: the control's window name as ModalScript finds it, and the text put into it.
struct Edit {
    const char* control;
    const char* text;
};
// asked tells whether the one confirming question is expected; stored lists the keys checked after
// Save, and an empty list means nothing may be written and no restart may follow.
struct SaveCase {
    const char* name;
    std::vector<Edit> edits;
    std::vector<int> answers;
    bool asked;
    std::vector<std::pair<const char*, const char*>> stored;  // key, stored text
};

TEST_F(SettingsAndPassword, SettingsSaveWritesValuesOnlyWhenChangedAndConfirmed) {
    // Values that are typed, or changed and then changed back, are compared with the shown
    // defaults (a period of 3 and a time-out of 10), so "changedAndBack" asks nothing. Below a
    // lower bound a value is raised (period 1 to 2, lookup period 5 to 10, "abc" to 0); otherwise
    // the typed text is stored as it is, even "5s", "x" or " 2 " trimmed to "2".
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
        {"belowTheLowerBoundsRaised",
         {{"serverPingPeriodTextCtrl", "1"},
          {"settingsLookupPeriodTextCtrl", "5"},
          {"settingsLookupWaitTextCtrl", "1"},
          {"settingsLookupResolutionTextCtrl", "0"},
          {"compressionThresholdTextCtrl", "abc"}},
         {wxID_YES},
         true,
         {{"/Transport/PingInterval", "2"},
          {"/Transport/PingTimeout", "10"},
          {"/General/AutoRefreshLookupPeriod", "10"},
          {"/General/BonjourLookupTimeout", "2"},
          {"/General/BonjourResolverTimeout", "2"},
          {"/Transport/CompressionLimit", "0"}}},
        {"aboveWhatWorksStoredAsTyped",
         {{"serverPingPeriodTextCtrl", "300"},
          {"serverPingTimeoutTextCtrl", "100000"},
          {"settingsLookupPeriodTextCtrl", "100000"},
          {"settingsLookupWaitTextCtrl", "260"},
          {"settingsAutoUseDelayTextCtrl", "5s"},
          {"settingsAutoUseRetryDelayTextCtrl", "x"},
          {"sslPortTextCtrl", "7574,70000"}},
         {wxID_YES},
         true,
         {{"/Transport/PingInterval", "300"},
          {"/Transport/PingTimeout", "100000"},
          {"/General/AutoRefreshLookupPeriod", "100000"},
          {"/General/BonjourLookupTimeout", "260"},
          {"/General/AutoUseDelaySec", "5s"},
          {"/General/RetryAutoUseDelaySec", "x"},
          {"/General/SSLPort", "7574,70000"}}},
        {"negativeCompression",
         {{"compressionThresholdTextCtrl", "-5"}, {"serverPingTimeoutTextCtrl", "4"}},
         {wxID_YES},
         true,
         {{"/Transport/CompressionLimit", "-5"}, {"/Transport/PingTimeout", "4"}}},
    };
    // Each case builds its own application, prompts, bus and script, so nothing written or
    // recorded carries over to the next case.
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
        // Constructing the controller runs the dialog modally; the script's steps drive it until
        // Save closes it.
        SettingsDialogController dialog(frame, &application, &prompts);
        // Handles events still queued once the dialog has closed, so the exit request is on the
        // bus before it is counted.
        testsupport::pumpPending();
        ASSERT_TRUE(script.finished());
        EXPECT_EQ(prompts.questions.size(), c.asked ? 1u : 0u);
        // A save is judged by whether anything is expected in storage; a save must write, post
        // exactly one exit request and mark the client for relaunch.
        const bool saved = !c.stored.empty();
        EXPECT_EQ(application.writeCount() > 0, saved);
        EXPECT_EQ(bus.count(EVT_APP_EXIT_REQUEST), saved ? 1u : 0u);
        EXPECT_EQ(application.flags.relaunchClientOnExit.load(), saved);
        if (saved) {
            // The quit that follows a save does not ask the question about devices in use.
            EXPECT_FALSE(bus.payloads<EVT_APP_EXIT_REQUEST>()[0].askIfInUse);
        }
        // Only the listed keys are checked; other keys may also have been written, such as the
        // language in the lowest-values case.
        for (const auto& [key, text] : c.stored) EXPECT_EQ(application.get(key), text) << key;
    }
}

struct RefusalCase {
    const char* name;
    std::vector<Edit> edits;
    const char* refusedControl;  // the field to mend: focused, its text selected
    const char* message;         // the start of the message the user is shown
};

// Only a ping time-out not above the ping period is refused at Save, with a box over the dialog naming both
// fields: no question, nothing written, no restart; the dialog stays open on the field to mend (the time-out,
// or the period when only the period was changed), which has the focus and its whole text selected, so that
// what is typed next replaces it.
TEST_F(SettingsAndPassword, SettingsSaveRefusesATimeOutNotAboveThePeriod) {
    // A time-out of "0" or "abc" is raised to 1 before the comparison, so the message shows 1
    // against the period of 3. When only the period is changed (15 against the time-out of 10),
    // the period is the field to mend.
    const RefusalCase cases[] = {
        {"timeOutZero", {{"serverPingTimeoutTextCtrl", "0"}}, "serverPingTimeoutTextCtrl",
         "Server ping timeout (1 secs) must be longer than Server ping period (3 secs)"},
        {"timeOutWord", {{"serverPingTimeoutTextCtrl", "abc"}}, "serverPingTimeoutTextCtrl",
         "Server ping timeout (1 secs) must be longer than Server ping period (3 secs)"},
        {"bothAtTwenty", {{"serverPingPeriodTextCtrl", "20"}, {"serverPingTimeoutTextCtrl", "20"}},
         "serverPingTimeoutTextCtrl", "Server ping timeout (20 secs) must be longer than Server ping period (20 secs)"},
        {"onlyAPeriodBeyondTheTimeOut", {{"serverPingPeriodTextCtrl", "15"}}, "serverPingPeriodTextCtrl",
         "Server ping timeout (10 secs) must be longer than Server ping period (15 secs)"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApplication application;
        ScriptedPrompts prompts;
        prompts.answers = {wxID_YES};
        // Single message boxes are also recorded, to show that the refusal does not go through the
        // bus.
        BusRecorder bus({EVT_APP_EXIT_REQUEST, EVT_DISPLAY_SINGLE_MESSAGE_BOX});
        bool stillOpen = false, onItsPage = false, focused = false;
        // Starting at -1 makes the selection check fail if the field was never read.
        long from = -1, to = -1;
        wxString text;
        ModalScript script;
        script.waitFor("settingsDialog");
        for (const Edit& edit : c.edits) script.setText(edit.control, edit.text);
        // The step after settle() inspects the dialog while it is still open after the refusal.
        script.click("settingsSaveButton").settle().then([&] {
            auto* book = control<wxNotebook>("settingsNotebook");
            auto* field = control<wxTextCtrl>(c.refusedControl);
            stillOpen = field != nullptr;
            // The field's notebook page must be the current one, so a field on another tab would
            // fail this check.
            onItsPage = book && field && book->GetCurrentPage()->IsDescendant(field);
            focused = field && wxWindow::FindFocus() == field;
            if (field) {
                field->GetSelection(&from, &to);
                text = field->GetValue();
            }
            return true;
        });
        // The dialog stays open after a refusal, so Cancel is needed to end the modal loop and let
        // the constructor return.
        script.click("settingsCancelButton");
        SettingsDialogController dialog(frame, &application, &prompts);
        testsupport::pumpPending();
        ASSERT_TRUE(script.finished());
        EXPECT_TRUE(stillOpen);
        EXPECT_TRUE(onItsPage);
        EXPECT_TRUE(focused);
        EXPECT_EQ(from, 0);
        EXPECT_EQ(to, long(text.length())) << "the whole text is selected";
        EXPECT_TRUE(prompts.questions.empty());
        EXPECT_EQ(application.writeCount(), 0);
        EXPECT_EQ(bus.count(EVT_APP_EXIT_REQUEST), 0u);
        // The error box comes from the prompts object, so the bus must have carried no message
        // box.
        EXPECT_EQ(bus.count(EVT_DISPLAY_SINGLE_MESSAGE_BOX), 0u) << "the box is the dialog's own";
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_TRUE(prompts.messages[0].first.StartsWith(c.message)) << prompts.messages[0].first;
        EXPECT_EQ(prompts.messages[0].second, MessageBoxStyle::error);
    }
}

// An unknown stored language leaves the choice with no selection and is saved as an empty string.
// Stored values fill the fields (a period of 7 shows "7"), and qualifying by interface checks that
// box and clears the name box.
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
    // The starting values are the opposite of the expected ones, so a step that never ran cannot
    // pass.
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
    // Browse takes the prompts' chosen file; Save then asks one question, which is answered Yes.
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
    // The interface checkbox is stored as "1".
    EXPECT_EQ(application.get("/General/QualifyByInterface"), "1");
}

// No keeps the dialog open with nothing changed. Yes quits without the in-use question: a desktop
// client deletes its configuration and relaunches, while under a service front end the service is
// told "DELETE_CONFIG_ON_EXIT" and is restarted instead.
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
        // A modal dialog that is still open means No kept it; EndModal closes it so the
        // constructor returns.
        script.then([&] {
            if (wxDialog* top = ModalScript::topModal()) {
                stayedOpen = true;
                top->EndModal(0);
            }
            return true;
        });
        // The fourth argument receives the commands sent to the service.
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
        // Restoring defaults writes no setting in any case; the configuration is only removed on
        // exit.
        EXPECT_EQ(application.writeCount(), 0);
    }
}

// askUser and hideSave are passed to the dialog; userRowShown and save are the expected results.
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
        // Read before anything is typed, so userText shows what the field was filled with.
        script.waitFor("saveablePasswordDialog").then([&] {
            userShown = control<wxTextCtrl>("usernameTextCtrl")->IsShown();
            userText = control<wxTextCtrl>("usernameTextCtrl")->GetValue();
            saveShown = control<wxCheckBox>("saveCheckBox")->IsShown();
            return true;
        });
        if (c.user) script.setText("usernameTextCtrl", c.user);
        script.setText("passwordTextCtrl", "pw");
        // Clicking the unticked box ticks it.
        if (c.remember) script.click("saveCheckBox");
        script.click(c.ok ? "okButton" : "cancelButton");
        SaveablePasswordDialog prompt(frame, "Please enter the password to use this device", c.version, c.askUser,
                                      c.hideSave);
        ASSERT_TRUE(script.finished());
        EXPECT_EQ(userShown, c.userRowShown);
        EXPECT_EQ(saveShown, !c.hideSave);
        // In every case, even with the row hidden, the user name field is first filled with the
        // client identity.
        EXPECT_EQ(userText, ClientId::calcClientId());
        wxString expected(c.answer);
        // The placeholder is replaced with the identity computed on this machine, so the expected
        // answer matches the dialog's own.
        expected.Replace("<id>", ClientId::calcClientId());
        EXPECT_EQ(prompt.getPassword(), expected);
        EXPECT_EQ(prompt.getSave(), c.save);
    }
}
}  // namespace
