/*
 * Test helpers that build XRC dialog documents, seal them and run them through
 * ServerAdminController with scripted answers. A test writes its controls with item and document,
 * seals the text with the password, then calls runDialog. Its whileOpen steps run at the first
 * idle of the dialog's modal loop, and the dialog is then cancelled. ScriptedPrompts answers the
 * controller's prompts and records what was asked, while BusAdminServer answers the remote exec
 * requests posted on the Bus. ensureDisplay must succeed before any window is made.
 */
#include "AdminDialogRig.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/fs_mem.h>
#include <wx/init.h>
#include <wx/radiobut.h>
#include <wx/uiaction.h>
#include <wx/wx.h>
#include <wx/xrc/xmlres.h>

#include "foundation/EncryptedRequest.h"
#include "foundation/AdminChannelCipher.h"
#include "foundation/RemoteExecResponse.h"
#include "support/GuiTestApp.h"

namespace admintest {
bool ensureDisplay() {
    // Runs once per process; the memory file system handler is registered once, and later calls
    // return the cached result.
    static bool ready = [] {
        if (!guitest::ensureGuiApp()) return false;
        wxFileSystem::AddHandler(new wxMemoryFSHandler);  // as the main window's resource set-up does
        return true;
    }();
    return ready;
}

std::string nestedPanels(int levels) {
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
        open += "<object class=\"wxPanel\">";
        close += "</object>";
    }
    return open + close;
}

std::string item(const std::string& cls, const std::string& name, const std::string& inner) {
    return "<object class=\"sizeritem\"><flag>wxALL</flag><border>2</border><object class=\"" + cls + "\" name=\"" +
           name + "\">" + inner + "</object></object>\n";
}

// The script goes in a CDATA section, so it must not contain "]]>". The extra objects sit after
// the dialog, at resource level.
std::string document(const std::string& items, const std::string& script, const std::string& extra) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<resource xmlns=\"http://www.wxwidgets.org/wxxrc\" "
           "version=\"2.5.3.0\">\n<object class=\"wxDialog\" name=\"mainDialog\"><title>t</title>"
           "<object class=\"wxBoxSizer\"><orient>wxVERTICAL</orient>\n" +
           items + "</object></object>\n" + extra + "<object class=\"script\" name=\"script\"><![CDATA[" + script +
           "]]></object>\n</resource>\n";
}

std::vector<unsigned char> seal(const std::string& plain, const std::string& password) {
    std::vector<unsigned char> key(password.begin(), password.end());
    // A password shorter than 8 bytes is padded with zero bytes to 8; the output has the plain
    // text's length.
    if (key.size() < 8) key.resize(8, 0);
    std::vector<unsigned char> out(plain.size());
    AdminChannelCipher::bfEncrypt(key.data(), int(key.size()), plain.data(), out.data(), int(plain.size()));
    return out;
}

bool ScriptedPrompts::askPassword(wxWindow*, const wxString& serverName, wxString* answer) {
    ++passwordPrompts;
    passwordServer = serverName;
    *answer = password;
    return passwordGiven;
}

bool ScriptedPrompts::askYesNo(const wxString&) {
    // Waits answerAfter before answering, so the answer takes time as a user's would.
    std::this_thread::sleep_for(answerAfter);  // the user reading the question
    return yes;
}

wxString ScriptedPrompts::chooseFile(wxWindow*, bool save, const wxString& name, const wxString& wildcard) {
    // Each request is logged as "save name|wildcard" or "open name|wildcard". Queued paths are
    // handed out in order, and an empty path comes back once the queue is empty.
    fileRequests.push_back(wxString(save ? "save " : "open ") + name + "|" + wildcard);
    if (files.empty()) return wxString();
    const wxString path = files.front();
    files.pop_front();
    return path;
}

int ScriptedPrompts::popupMenu(wxWindow*, wxMenu* menu) {
    if (popupChoice.empty()) return wxID_NONE;
    // popupChoice is an XRC name; its id counts only when the shown menu holds that item, else
    // nothing is chosen.
    const int id = wxXmlResource::GetXRCID(popupChoice);
    return menu->FindItem(id) ? id : wxID_NONE;
}

BusAdminServer::BusAdminServer(const std::string& password) {
    channel_.usePassword(password);
    subscriptions_.add<EVT_REMOTE_EXEC_REQUEST>(this, &BusAdminServer::onRequest);
    subscriptions_.add<EVT_SET_ADMIN_PASSWORD>(this, &BusAdminServer::onPassword);
}

void BusAdminServer::onRequest(wxThreadEvent& event) {
    const auto request = Bus::payloadOf<EVT_REMOTE_EXEC_REQUEST>(event);
    RemoteExecRecord record;
    std::string why;
    // A request that does not open under the current password is logged as "BAD" and gets no
    // response.
    if (!channel_.openRemoteExecAnswer(request->data(), size_t(request->length()), &record, &why)) {
        commands.push_back("BAD");
        return;
    }
    commands.push_back(record.first);
    // With answer off, the command is logged but no response is posted.
    if (!answer) return;
    const auto found = results.find(record.first);
    // results maps a command to its canned output; an unlisted command is echoed back as its own
    // output.
    record.first = found == results.end() ? record.first : found->second;
    const std::vector<uint8_t> sealed = channel_.sealRemoteExec(record);
    Bus::post<EVT_REMOTE_EXEC_RESPONSE>(RemoteExecResponse(sealed.data(), int32_t(sealed.size())));
}

void BusAdminServer::onPassword(wxThreadEvent& event) {
    const auto request = Bus::payloadOf<EVT_SET_ADMIN_PASSWORD>(event);
    const std::vector<uint8_t> plain = channel_.decrypt(request->data(), size_t(request->length()));
    const std::string password(reinterpret_cast<const char*>(plain.data()), plain.size());
    // The decrypted text is cut at its first NUL, so trailing zero bytes are dropped; later
    // requests are opened with this password.
    channel_.usePassword(password.substr(0, password.find('\0')));
}

script::ScriptLimits untimedDialogLimits() {
    script::ScriptLimits limits = ServerAdminController::dialogLimits();
    limits.maxMillis = 0;
    return limits;
}

bool runTimedDialog(const std::vector<unsigned char>& sealed, ScriptedPrompts& prompts,
                    const std::function<void(ServerAdminController&)>& whileOpen) {
    return runDialog(sealed, prompts, whileOpen, 7, "Lab", ServerAdminController::dialogLimits());
}

bool runDialog(const std::vector<unsigned char>& sealed, ScriptedPrompts& prompts,
               const std::function<void(ServerAdminController&)>& whileOpen, int connectionId,
               const wxString& serverName, const script::ScriptLimits& limits) {
    bool opened = false;
    bool ran = false;
    // The steps run once the dialog's modal loop goes idle; the flow may dispatch events before that (while
    // the document is being read), when the dialog is not yet shown.
    auto onIdle = [&](wxIdleEvent& event) {
        event.Skip();
        ServerAdminController* controller = ServerAdminController::active();
        // ran keeps the steps to a single idle event, even if the dialog stays open after them.
        if (ran || !controller || !controller->dialog().IsModal()) return;
        ran = opened = true;
        if (whileOpen) whileOpen(*controller);
        if (controller->dialog().IsModal()) controller->dialog().EndModal(wxID_CANCEL);
    };
    wxTheApp->Bind(wxEVT_IDLE, onIdle);
    {
        // The controller runs the dialog modally during construction, so the idle handler above
        // runs inside this statement; leaving the block destroys the controller.
        ServerAdminController controller(nullptr, sealed.data(), int(sealed.size()), connectionId, serverName, &prompts,
                                         limits);
    }
    // Unbound before the lambda's captured locals go out of scope; events queued by the dialog are
    // then delivered.
    wxTheApp->Unbind(wxEVT_IDLE, onIdle);
    wxTheApp->ProcessPendingEvents();
    return opened;
}

bool yieldUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

void click(wxWindow* control) {
    // Waits for the control to be on screen, since the simulated mouse acts on screen coordinates.
    yieldUntil([control] { return control->IsShownOnScreen(); });
    wxUIActionSimulator mouse;
    const wxRect rect = control->GetScreenRect();
    // Aims at the centre: a rect at x 100 with width 80 gives x 140.
    mouse.MouseMove(rect.GetX() + rect.GetWidth() / 2, rect.GetY() + rect.GetHeight() / 2);
    yieldUntil([] { return true; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    wxTheApp->Yield(true);
    mouse.MouseClick();
    // About 200 ms of yields (20 × 10 ms) let the click's events be handled.
    for (int i = 0; i < 20; ++i) {
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Unlike click, sends the control's event straight to its handlers, with no mouse and no screen.
void fire(wxWindow* control, int index) {
    wxEventType type = wxEVT_BUTTON;
    wxCommandEvent event(type, control->GetId());
    if (auto* box = dynamic_cast<wxCheckBox*>(control)) {
        event.SetEventType(wxEVT_CHECKBOX);
        event.SetInt(box->GetValue() ? 1 : 0);
    } else if (auto* choice = dynamic_cast<wxChoice*>(control)) {
        // index is used only for a choice, which is set to it first so the event and the control
        // agree.
        choice->SetSelection(index);
        event.SetEventType(wxEVT_CHOICE);
        event.SetInt(index);
        event.SetString(choice->GetString(unsigned(index)));
    } else if (dynamic_cast<wxRadioButton*>(control)) {
        event.SetEventType(wxEVT_RADIOBUTTON);
    }
    event.SetEventObject(control);
    control->ProcessWindowEvent(event);
}

}  // namespace admintest
