// AdminDialogRig: runs the server administration dialog in-process on a private display. It builds and
// encrypts documents, answers the dialog's prompts as the test says, plays the server's side of the
// channel on the bus (answers remote executions, takes password changes) and runs the test's steps
// inside the dialog's modal loop. Main (test) thread only.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/menu.h>

#include "admin/AdminPrompts.h"
#include "admin/ServerAdminController.h"
#include "core/AdminChannel.h"
#include "foundation/EventBus.h"

namespace admintest {

// Starts the display and the window application once; false when no display could be started.
bool ensureDisplay();

// A document: the dialog's sizer items (XRC), menus beside it and the script.
std::string document(const std::string& items, const std::string& script, const std::string& extra = "");
// `levels` panel objects nested in one another.
std::string nestedPanels(int levels);
// A sizer item holding one control object.
std::string item(const std::string& cls, const std::string& name, const std::string& inner = "");
// The document encrypted under `password` as a server sends it.
std::vector<unsigned char> seal(const std::string& plain, const std::string& password);

struct ScriptedPrompts : AdminPrompts {
    bool passwordGiven = true;
    wxString password = "pw";
    int passwordPrompts = 0;
    wxString passwordServer;  // the server the last prompt named
    bool yes = false;
    bool textConfirmed = true;
    wxString textAnswer;
    std::deque<wxString> files;  // paths the file choosers return, in turn (empty: cancelled)
    std::vector<wxString> fileRequests;
    wxString popupChoice;        // the menu item name chosen (empty: dismissed)

    bool askPassword(wxWindow*, const wxString& serverName, wxString* answer) override;
    std::chrono::milliseconds answerAfter{0};  // how long the user takes to answer yes or no
    bool askYesNo(const wxString&) override;
    wxString askText(wxWindow*, const wxString&, const wxString& initial) override {
        return textConfirmed ? textAnswer : initial;
    }
    wxString chooseFile(wxWindow*, bool save, const wxString& name, const wxString& wildcard) override;
    int popupMenu(wxWindow*, wxMenu* menu) override;
};

// The server's side of the channel on the bus: answers each remote execution (EVT_REMOTE_EXEC_REQUEST) with
// EVT_REMOTE_EXEC_RESPONSE (the table's result, else the command), and takes password changes
// (EVT_SET_ADMIN_PASSWORD).
class BusAdminServer {
public:
    explicit BusAdminServer(const std::string& password);
    std::vector<std::string> commands;  // as decrypted under the password in force; "BAD" when unreadable
    std::map<std::string, std::string> results;
    bool answer = true;

private:
    void onRequest(wxThreadEvent& event);
    void onPassword(wxThreadEvent& event);
    AdminChannel channel_;
    Bus::Subscriptions subscriptions_;
};

// The dialog's script limits without the time limit: a test of what a script computes must not race the
// clock (on a busy machine its work may take longer than the dialog's 100 ms); only the time limit's own
// tests, with scripts that never end, run under dialogLimits().
script::ScriptLimits untimedDialogLimits();

// Runs one controller over `sealed` under `limits`; `whileOpen` runs inside its modal loop, after which the
// dialog is closed if it still runs. Returns whether the dialog opened.
bool runDialog(const std::vector<unsigned char>& sealed, ScriptedPrompts& prompts,
               const std::function<void(ServerAdminController&)>& whileOpen = {}, int connectionId = 7,
               const wxString& serverName = "Lab", const script::ScriptLimits& limits = untimedDialogLimits());
// The same under the dialog's own limits, time limit included.
bool runTimedDialog(const std::vector<unsigned char>& sealed, ScriptedPrompts& prompts,
                    const std::function<void(ServerAdminController&)>& whileOpen = {});

// Dispatches events (window and bus) until `done` or a generous time-out; returns done().
bool yieldUntil(const std::function<bool()>& done);
// Clicks a control with the simulated mouse and lets the click arrive.
void click(wxWindow* control);
// Sends a control's command event as the toolkit would (for a choice, a selection of `index`).
void fire(wxWindow* control, int index = 0);

}  // namespace admintest
