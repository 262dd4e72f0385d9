// ServerAdminController: runs one server administration dialog. The constructor does the whole flow:
// asks for the administration password, decrypts and checks the server's document on a thread of its own
// (AdminDocumentReader: a document over the limits is refused with one error record and a message, while
// the main thread keeps dispatching events), loads its layout into a resource
// registry of its own (so no server object can shadow a layout of the client's), sets up the script engine
// with the dialog's function set, wires the dialog's choices, buttons, check boxes and radio buttons to the
// script's callbacks, shows the dialog modally (at least as wide as its title needs; the close box closes
// it, Escape does what the document's Cancel button does, else closes it) and returns when it has closed. The destructor tears down
// whatever the flow set up. Remote-execution answers (EVT_REMOTE_EXEC_RESPONSE) reach the script while the dialog runs.
//
// A server without an administration document answers the request with an empty one: the user is told that
// there is nothing to configure, without a password prompt.
//
// Only one controller runs at a time: a second one, constructed while a dialog is open (a document a server
// sent unasked), logs an error and does nothing. Main thread only. The document bytes are only read;
// `parent` and `prompts` are not owned (null prompts: the native dialogs).
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/object.h>
#include <wx/xrc/xmlres.h>

#include "admin/AdminDocumentReader.h"
#include "admin/AdminFileAccess.h"
#include "admin/AdminPrompts.h"
#include "admin/AdminScriptHost.h"
#include "admin/AdminTokenizer.h"
#include "admin/script/Engine.h"
#include "core/AdminChannel.h"
#include "foundation/EventBus.h"

class StartServerAdminPayload;
class wxFrame;
class wxXmlNode;

class ServerAdminController : public wxObject, public AdminScriptHost {
public:
    // `limits` bound the script's evaluations (the dialog's own, dialogLimits(), unless a caller that runs
    // scripts for another purpose gives others).
    ServerAdminController(wxFrame* parent, const unsigned char* document, int size, int connectionId,
                          const wxString& serverName, AdminPrompts* prompts = nullptr,
                          const script::ScriptLimits& limits = dialogLimits());
    // The flow for the document of an event 66: its bytes, or only its announced size when the link left a
    // document too large to take in behind (refused at once).
    ServerAdminController(wxFrame* parent, const StartServerAdminPayload& payload, AdminPrompts* prompts = nullptr);
    ~ServerAdminController() override;

    // The controller whose flow is running, or null.
    static ServerAdminController* active();
    // The administration dialog (empty until the document's "mainDialog" is loaded into it).
    wxDialog& dialog() override { return dialog_; }
    // What the dialog's script holds, its values and what it keeps between callbacks, now and at most; null
    // until its engine is made.
    const script::LiveBytes* scriptMemory() const { return engine_ ? &engine_->liveBytes() : nullptr; }

    // The script runs on the main thread: each evaluation (the set-up, a callback, an answer's callback)
    // may take this much wall-clock time of its own (time waiting for the user in a prompt does not count)
    // before it ends with one error record; the window never stalls longer because of a script.
    static constexpr uint32_t kScriptMillis = 100;
    // The engine's limits for this dialog: the defaults with the time limit above.
    static script::ScriptLimits dialogLimits();

    static constexpr const char* kMemoryFile = "ServerAdmin.xrc";
    static constexpr const char* kTitlePrefix = "Skyrill Configuration for ";

private:
    // The flow; `announcedSize` is the document's size (more than `size` when its bytes were left behind).
    void run(const unsigned char* document, size_t size, uint64_t announcedSize, int connectionId,
             const wxString& serverName);
    // Decrypts and checks the document off the main thread; false (reported) unless the toolkit may load it.
    bool acceptDocument(const unsigned char* document, size_t size, int connectionId, const wxString& serverName);
    // One error record naming the reason, and a message for the user.
    void refuseDocument(const wxString& serverName, const std::string& reason);
    void loadAndRun(const wxString& serverName);
    bool scriptDialogSetup(const wxString& unused);
    void bindEvents();
    void bindDialogEvents(const wxXmlNode* node);

    void handleChoiceSelected(wxCommandEvent& event);
    void handleCheckBoxClicked(wxCommandEvent& event);
    void handleButtonClicked(wxCommandEvent& event);
    void handleRadioButtonClicked(wxCommandEvent& event);
    void handleDialogKey(wxKeyEvent& event);
    void handleRemoteExecResponse(wxThreadEvent& event);
    // Calls the script function that `expression` names with `arguments`; the error text on failure.
    bool callScript(const std::string& expression, std::vector<script::Value> arguments, wxString* error);

    // AdminScriptHost: what the script's function set (ServerAdminFunctions) uses.
    wxWindow* chooserParent() override;
    AdminPrompts& prompts() override { return *prompts_; }
    AdminFileAccess& files() override { return files_; }
    const std::string& adminPassword() const override { return channel_.password(); }
    void setAdminPassword(const std::string& newPassword) override;
    void remoteExec(const std::string& command, const std::string& callback, const std::string& userData) override;
    std::string showPopupMenu(const std::string& menuName) override;
    wxString* keepString(const wxString& text) override;
    AdminTokenizer* newStringTokenizer(const std::string& text, const std::string& delimiters) override;
    AdminTokenizer* liveTokenizer(AdminTokenizer* tokenizer) const override;
    void deleteStringTokenizer(AdminTokenizer* tokenizer) override;

    static ServerAdminController* active_;

    script::ScriptLimits limits_;  // the script's
    AdminDocumentReader reader_;
    bool hasScript_ = false;
    script::ParsedProgram program_;  // the document's script, parsed by the reader; null when it has none or
    std::string scriptError_;        // it does not parse: why
    std::unique_ptr<script::Engine> engine_;
    wxDialog dialog_;
    int connectionId_ = 0;
    AdminChannel channel_;  // the administration password in force
    bool documentAdded_ = false;
    bool documentLoaded_ = false;
    bool ownsActive_ = false;
    wxFrame* parent_;
    wxXmlResource resources_;
    std::unique_ptr<AdminPrompts> nativePrompts_;
    AdminPrompts* prompts_;
    AdminFileAccess files_;
    Bus::Subscriptions subscriptions_;
    std::vector<std::unique_ptr<wxString>> strings_;  // toolkit strings handed to the script
    size_t stringBytes_ = 0;
    // Tokenizers made for the script, not yet deleted by it; their texts count with the strings above.
    std::map<const AdminTokenizer*, std::unique_ptr<AdminTokenizer>> tokenizers_;
};
