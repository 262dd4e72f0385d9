// GuiRig: a main window controller over a FakeApplication on the private display, with prompts and
// launchers that record what they were asked and answer as the test says. Main (test) thread only.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/treectrl.h>

#include "foundation/ConnectionEvent.h"
#include "foundation/DeviceEvent.h"
#include "dialogs/TreeItemData.h"
#include "gui/DialogLaunchers.h"
#include "gui/GUIController.h"
#include "gui/GuiPrompts.h"
#include "support/FakeApplication.h"
#include "support/GuiTestApp.h"

struct RecordingPrompts : GuiPrompts {
    struct Question {
        wxString text;
        long style;
        wxString yes, no, cancel;
    };
    std::vector<std::pair<wxString, long>> shown;
    std::vector<Question> questions;
    std::deque<int> answers;  // answers to questions, in order (wxID_CANCEL when none is left)
    std::vector<wxString> textPrompts;
    bool textConfirmed = true;
    wxString textAnswer;
    bool passwordConfirmed = true, save = false, lastHideSave = false, lastAskUser = false;
    wxString password = "secret";
    wxString lastServerVersion;
    wxString lastPasswordMessage;  // the line over the password prompt's fields
    std::vector<wxString> fileChoices;  // messages of the file choosers, in order
    wxString chosenFile;                // empty: the chooser is cancelled
    std::vector<wxMenu*> popups;
    std::vector<wxPoint> popupPoints;  // where each menu was asked to appear (wxDefaultPosition: the pointer)

    void showMessage(wxWindow*, const wxString& text, long style) override { shown.push_back({text, style}); }
    int askQuestion(wxWindow*, const wxString& text, long style, const wxString& yes, const wxString& no,
                    const wxString& cancel) override {
        questions.push_back({text, style, yes, no, cancel});
        if (answers.empty()) return wxID_CANCEL;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    bool askText(wxWindow*, const wxString& message, const wxString& initial, wxString* text) override {
        textPrompts.push_back(message + "|" + initial);
        *text = textConfirmed ? textAnswer : initial;
        return textConfirmed;
    }
    void askPassword(wxWindow*, const wxString&, const wxString& message, const wxString& serverVersion, bool askUser,
                     bool hideSave, wxString* answer, bool* saveIt) override {
        lastPasswordMessage = message;
        lastHideSave = hideSave;
        lastAskUser = askUser;
        lastServerVersion = serverVersion;
        *answer = passwordConfirmed ? password : wxString();
        *saveIt = passwordConfirmed && save && !hideSave;
    }
    bool chooseFile(wxWindow*, const wxString& message, const wxString&, wxString* path) override {
        fileChoices.push_back(message);
        if (chosenFile.empty()) return false;
        *path = chosenFile;
        return true;
    }
    void popupMenu(wxWindow*, wxMenu* menu, const wxPoint& at) override {
        popups.push_back(menu);
        popupPoints.push_back(at);
    }
};

struct RecordingLaunchers : DialogLaunchers {
    std::vector<wxString> calls;
    void reverseClients(wxFrame*, bool, const wxString& serial) override { calls.push_back("reverse " + serial); }
    void settings(wxFrame*, Application*) override { calls.push_back("settings"); }
    void manualHubs(wxFrame*, Application*) override { calls.push_back("manual hubs"); }
    void serverProperties(Application*, wxFrame*, const ClientModel&, const ConnectionTreeItemData& server) override {
        calls.push_back("server " + server.serverSerial);
    }
    void manageIgnores(wxFrame*, uint16_t connectionId) override {
        calls.push_back(wxString::Format("ignores %u", unsigned(connectionId)));
    }
    void deviceProperties(Application*, wxFrame*, const ClientModel&, const DeviceTreeItemData&, uint8_t major,
                          uint8_t minor, uint8_t revision) override {
        calls.push_back(wxString::Format("device %u.%u.%u", major, minor, revision));
    }
};

class GuiRig {
public:
    explicit GuiRig(bool adminMode = false);
    ~GuiRig();
    void create();  // builds the controller (after the test's configuration)

    // Posts a record and runs the bus until it is handled.
    void connect(uint16_t id, int32_t state, const char* name = "hub1", const char* version = "5.4.7");
    void share(const DeviceEvent& device);
    static DeviceEvent device(uint16_t connectionId, uint32_t address, uint8_t state, const char* product);
    static DeviceEvent usedByUs(DeviceEvent device);
    static DeviceEvent usedElsewhere(DeviceEvent device, const char* clientId, const char* host);

    wxTreeItemId serverNode(uint16_t id) const;
    wxTreeItemId deviceNode(uint16_t connectionId, uint32_t address) const;
    std::vector<wxString> childTexts(const wxTreeItemId& parent) const;
    // Selects exactly these nodes and focuses the first.
    void select(std::initializer_list<wxTreeItemId> items);
    // A menu item's event, as a click on it would send it.
    void click(const char* item);
    // A key press through the frame's key hook; returns whether the key was passed on.
    bool press(int keyCode, int modifiers, wxChar unicode = 0);

    FakeApplication app;
    RecordingPrompts* prompts = nullptr;      // owned by the controller
    RecordingLaunchers* launchers = nullptr;  // owned by the controller
    std::unique_ptr<GUIController> controller;
    wxTreeCtrl* tree = nullptr;
    bool adminMode;
};

// The base of the main window's test fixtures: a test is skipped where no display can be opened.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!guitest::ensureGuiApp()) GTEST_SKIP() << "no display";
    }
};
