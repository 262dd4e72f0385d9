/*
 * Runs one server administration dialog. It admits only one open dialog and checks the document's
 * announced size, then asks the password and has AdminDocumentReader decrypt, check and parse the
 * document off the main thread. It loads the accepted layout as an in-memory resource and builds
 * the dialog from it. The script's top-level code runs first, and only when it succeeds are the
 * controls' events bound, each forwarding to a named script function through callScript. As the
 * script's host it seals remote executions and password changes for the connection and keeps
 * toolkit strings and tokenizers under one shared budget.
 */
#include "admin/ServerAdminController.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/fs_mem.h>
#include <wx/log.h>
#include <wx/xml/xml.h>

#include "admin/AdminLogRecord.h"
#include "admin/ServerAdminFunctions.h"
#include "dialogs/DialogParts.h"
#include "dialogs/WindowPlacement.h"
#include "foundation/EncryptedRequest.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/MessageBoxStyle.h"
#include "foundation/RemoteExecResponse.h"
#include "foundation/StartServerAdminPayload.h"

// The one controller whose dialog is running; it is set in run and cleared only by the destructor
// of the controller that set it.
ServerAdminController* ServerAdminController::active_ = nullptr;

namespace {
const char kMemoryLocation[] = "memory:ServerAdmin.xrc";
// Both budgets cover a whole dialog run: kept strings are freed only with the controller, and
// tokenizers when the script deletes them.
const size_t kMaxKeptStrings = 100000;                    // toolkit strings one dialog run may hand out
const size_t kMaxKeptStringBytes = size_t(256) << 20;     // and their total size (UTF-8 bytes; a tokenizer its wide text)

std::string utf8(const wxString& text) {
    const wxScopedCharBuffer bytes = text.utf8_str();
    return std::string(bytes.data(), bytes.length());
}

// The name of the control that sent the event; it is empty when the sender is not a window, which
// is why the synthesized Escape click sets its event object.
wxString controlName(const wxCommandEvent& event) {
    const auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
    return window ? window->GetName() : wxString();
}
}  // namespace

ServerAdminController* ServerAdminController::active() { return active_; }

script::ScriptLimits ServerAdminController::dialogLimits() {
    script::ScriptLimits limits;
    limits.maxMillis = kScriptMillis;
    return limits;
}

ServerAdminController::ServerAdminController(wxFrame* parent, const unsigned char* document, int size,
                                             int connectionId, const wxString& serverName, AdminPrompts* prompts,
                                             const script::ScriptLimits& limits)
    : limits_(limits), parent_(parent), resources_(wxXRC_USE_LOCALE), prompts_(prompts) {
    // A null document or a size of zero or less counts as no document, and the delivered size
    // doubles as the announced one.
    const size_t bytes = size > 0 && document ? size_t(size) : 0;
    run(document, bytes, bytes, connectionId, serverName);
}

ServerAdminController::ServerAdminController(wxFrame* parent, const StartServerAdminPayload& payload,
                                             AdminPrompts* prompts)
    : limits_(dialogLimits()), parent_(parent), resources_(wxXRC_USE_LOCALE), prompts_(prompts) {
    const size_t bytes = payload.size() > 0 && payload.data() ? size_t(payload.size()) : 0;
    // The announced size is the larger of the delivered bytes and leftBehindSize; for example,
    // 1000 bytes delivered with 5000000 announced are judged as 5000000 against maxDocumentBytes.
    run(payload.data(), bytes, std::max<uint64_t>(bytes, payload.leftBehindSize), payload.connectionId,
        payload.serverName);
}

void ServerAdminController::run(const unsigned char* document, size_t bytes, uint64_t announcedSize,
                                int connectionId, const wxString& serverName) {
    // A second controller logs and returns without touching active_, so its destructor leaves the
    // running dialog's registration alone.
    if (active_) {
        wxLogError("Another server administration dialog is open; the administration data of \"%s\" is ignored",
                   serverName);
        return;
    }
    active_ = this;
    ownsActive_ = true;
    // Injected prompts (window tests) are used as given and not owned; otherwise native ones are
    // made and owned here.
    if (!prompts_) {
        nativePrompts_.reset(createNativeAdminPrompts());
        prompts_ = nativePrompts_.get();
    }
    resources_.InitAllHandlers();
    // The user gets a message box, and no password prompt or reading is started.
    if (announcedSize == 0) {  // a server without an administration document answers with none
        const wxString text = wxString::Format(
            "There is nothing to configure on \"%s\": the server has no administration dialog.", serverName);
        wxLogMessage("%s", text);
        Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(MessageBoxEvent(text, MessageBoxStyle::information));
        return;
    }
    if (announcedSize > reader_.limits().maxDocumentBytes) {  // refused before a password is asked for nothing
        refuseDocument(serverName, "it is " + std::to_string(announcedSize) + " bytes, more than " +
                                       std::to_string(reader_.limits().maxDocumentBytes));
        return;
    }
    wxString password;
    // Cancelling the password prompt ends the run silently.
    if (!prompts_->askPassword(parent_, serverName, &password)) return;
    const bool fits = channel_.usePassword(utf8(password));
    std::string wipeable = utf8(password);
    AdminChannel::wipe(&wipeable);
    password.Clear();
    // A false from usePassword is shown as a wrong password, and nothing is decrypted.
    if (!fits) {
        Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(MessageBoxEvent("That password is not correct", MessageBoxStyle::error));
        return;
    }
    if (!acceptDocument(document, bytes, connectionId, serverName)) return;
    // The dialog is built and shown only for a document the reader accepted.
    loadAndRun(serverName);
}

// Hands copies of the sealed bytes and the channel's password to the reader and waits, with window
// events still dispatched. On acceptance it keeps the layout as a memory file and takes over the
// parsed script or its error text.
bool ServerAdminController::acceptDocument(const unsigned char* document, size_t size, int connectionId,
                                           const wxString& serverName) {
    reader_.start(std::vector<uint8_t>(document, document + size), channel_.password(), limits_);
    AdminDocumentReading reading = reader_.awaitReading();
    // The decrypted bytes did not look like XML, so the password is reported as wrong, with the
    // same text as usePassword's refusal.
    if (!reading.passwordOpened) {
        Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(MessageBoxEvent("That password is not correct", MessageBoxStyle::error));
        return false;
    }
    // Stored only once the password has opened the document; remoteExec and setAdminPassword send
    // to this connection.
    connectionId_ = connectionId;
    AdminDocumentVerdict& verdict = reading.verdict;
    switch (verdict.outcome) {
        case AdminDocumentVerdict::Outcome::accepted: break;
        case AdminDocumentVerdict::Outcome::refused: refuseDocument(serverName, verdict.reason); return false;
        case AdminDocumentVerdict::Outcome::malformed:
            wxLogError("serverAdmin failed to load, did you enter the correct password?");
            return false;
        case AdminDocumentVerdict::Outcome::stopped: return false;
    }
    wxMemoryFSHandler::AddFile(kMemoryFile, verdict.layout.data(), verdict.layout.size());
    // Recorded so the destructor removes the memory file; documentLoaded_ does the same for the
    // loaded resource.
    documentAdded_ = true;
    hasScript_ = verdict.hasScript;
    // Either the program is set, or scriptError_ holds why it is null, which scriptDialogSetup
    // turns into its logged error.
    program_ = std::move(reading.program);
    scriptError_ = std::move(reading.scriptError);
    return true;
}

// Logs the reason and also shows it to the user in an error message box.
void ServerAdminController::refuseDocument(const wxString& serverName, const std::string& reason) {
    const wxString why = wxString::FromUTF8(reason);
    wxLogError("The administration document of \"%s\" was refused: %s", serverName, why);
    Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(
        MessageBoxEvent("The server's administration dialog cannot be shown: " + why, MessageBoxStyle::error));
}

// Works in order: load the in-memory resource, create mainDialog, run the script's top level, and
// only then bind the handlers and show the dialog. Any failure logs and returns with the dialog
// unshown.
void ServerAdminController::loadAndRun(const wxString& serverName) {
    if (!resources_.Load(kMemoryLocation)) {
        wxLogError("serverAdmin failed to load, did you enter the correct password?");
        return;
    }
    documentLoaded_ = true;
    if (!resources_.LoadDialog(&dialog_, parent_, "mainDialog")) {
        wxLogError("No serverAdminDialog found in admin script!");
        return;
    }
    if (!scriptDialogSetup(wxString())) return;
    bindEvents();
    // The close box always ends the dialog, even when the document has a wxID_CANCEL button (whose click
    // goes to the script and may keep the dialog open).
    dialog_.Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { dialog_.EndModal(wxID_CANCEL); });
    dialog_.Bind(wxEVT_CHAR_HOOK, &ServerAdminController::handleDialogKey, this);
    // Walks the XML node of mainDialog to bind each named control the script may hear from.
    if (const wxXmlNode* node = resources_.GetResourceNode("mainDialog")) bindDialogEvents(node);
    dialog_.SetTitle(kTitlePrefix + serverName);
    // The document's size is the least; the title shows whole.
    DialogParts::widenToTitle(dialog_);
    WindowPlacement::centre(dialog_);
    dialog_.Iconize(false);
    dialog_.Raise();
    // Blocks until EndModal, so every script call from the controls happens inside this loop.
    dialog_.ShowModal();
}

// Escape does what the dialog's own Cancel does: the document's Cancel button (wxID_CANCEL) gets its click,
// which calls the script as a click with the mouse does; a dialog without one (or with it disabled or
// hidden) ends.
void ServerAdminController::handleDialogKey(wxKeyEvent& key) {
    // Any other key, or Escape outside the modal loop, goes on to normal processing.
    if (key.GetKeyCode() != WXK_ESCAPE || !dialog_.IsModal()) {
        key.Skip();
        return;
    }
    auto* cancel = wxDynamicCast(dialog_.FindWindow(wxID_CANCEL), wxButton);
    if (!cancel || !cancel->IsEnabled() || !cancel->IsShown()) {
        dialog_.EndModal(wxID_CANCEL);
        return;
    }
    // The click is processed at the button and, as a command event, travels up to the dialog,
    // where the handler bound to the id sends buttonClicked with the button's name.
    wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
    click.SetEventObject(cancel);
    cancel->GetEventHandler()->ProcessEvent(click);
}

// Unsubscribes first so no remote answer reaches a half-destroyed controller, and drops the engine
// before the tokenizers it was handed. The resource and memory file are released only if they were
// added.
ServerAdminController::~ServerAdminController() {
    subscriptions_.clear();
    engine_.reset();
    tokenizers_.clear();
    if (documentLoaded_) resources_.Unload(kMemoryLocation);
    if (documentAdded_) wxMemoryFSHandler::RemoveFile(kMemoryFile);
    if (ownsActive_) active_ = nullptr;
}

// Builds the engine with limits_, gives it print and the host's functions, then evaluates the
// parsed program. Any std::exception, including the reader's parse error thrown here, is logged
// and gives false.
bool ServerAdminController::scriptDialogSetup(const wxString&) {
    if (!hasScript_) {
        wxLogError("There is no script associated with this admin gui!");
        return false;
    }
    try {
        engine_ = std::make_unique<script::Engine>(limits_);
        engine_->setPrintHandler([](const std::string& line) { AdminLogRecord::write(wxLOG_Message, line); });
        ServerAdminFunctions::registerAll(*this, *engine_);
        // Parsed by the reader off this thread: only the evaluation, under its time limit, runs here.
        if (!program_) throw std::runtime_error(scriptError_);
        engine_->run(program_);
        return true;
    } catch (const std::exception& error) {
        wxLogError("scriptDialogSetup caught script exception %s", wxString::FromUTF8(error.what()));
        return false;
    }
}

void ServerAdminController::bindEvents() {
    subscriptions_.add<EVT_REMOTE_EXEC_RESPONSE>(this, &ServerAdminController::handleRemoteExecResponse);
}

// Recurses over every node, so controls nested in panels and sizers are bound too. Each binding is
// made on the dialog, by the XRC id of the control's name, and catches the command events that
// rise to it.
void ServerAdminController::bindDialogEvents(const wxXmlNode* node) {
    if (node->GetType() == wxXML_ELEMENT_NODE && node->GetName() == "object" && node->HasAttribute("class") &&
        node->HasAttribute("name")) {
        const wxString cls = node->GetAttribute("class");
        const int id = wxXmlResource::GetXRCID(node->GetAttribute("name"));
        if (cls == "wxChoice") dialog_.Bind(wxEVT_CHOICE, &ServerAdminController::handleChoiceSelected, this, id);
        if (cls == "wxButton") dialog_.Bind(wxEVT_BUTTON, &ServerAdminController::handleButtonClicked, this, id);
        if (cls == "wxCheckBox") dialog_.Bind(wxEVT_CHECKBOX, &ServerAdminController::handleCheckBoxClicked, this, id);
        if (cls == "wxRadioButton") {
            dialog_.Bind(wxEVT_RADIOBUTTON, &ServerAdminController::handleRadioButtonClicked, this, id);
        }
    }
    for (const wxXmlNode* child = node->GetChildren(); child; child = child->GetNext()) bindDialogEvents(child);
}

// Evaluates `expression` to a function value and calls it with the arguments. It gives false
// without an engine (error untouched) or when either step throws (error set to the exception's
// text).
bool ServerAdminController::callScript(const std::string& expression, std::vector<script::Value> arguments,
                                       wxString* error) {
    if (!engine_) return false;
    try {
        const script::Value function = engine_->evalFunction(expression, "__EVAL__");
        engine_->call(function, std::move(arguments));
        return true;
    } catch (const std::exception& failure) {
        *error = wxString::FromUTF8(failure.what());
        return false;
    }
}

void ServerAdminController::handleChoiceSelected(wxCommandEvent& event) {
    const wxString name = controlName(event);
    const wxString selected = event.GetString();
    wxString error;
    if (!callScript("choiceSelected", {script::Value::ofString(utf8(name)), script::Value::ofString(utf8(selected))},
                    &error)) {
        wxLogError("choiceSelected(%s, %s) script failed, %s", name, selected, error);
    }
}

void ServerAdminController::handleCheckBoxClicked(wxCommandEvent& event) {
    const wxString name = controlName(event);
    const bool checked = event.GetInt() != 0;
    wxString error;
    if (!callScript("checkClicked", {script::Value::ofString(utf8(name)), script::Value::ofBool(checked)}, &error)) {
        wxLogError("checkClicked(%s, %d) script failed, %s", name, checked ? 1 : 0, error);
    }
}

void ServerAdminController::handleButtonClicked(wxCommandEvent& event) {
    const wxString name = controlName(event);
    wxString error;
    if (!callScript("buttonClicked", {script::Value::ofString(utf8(name))}, &error)) {
        wxLogError("buttonClicked (%s) script failed, %s", name, error);
    }
}

void ServerAdminController::handleRadioButtonClicked(wxCommandEvent& event) {
    const wxString name = controlName(event);
    wxString error;
    if (!callScript("radioButtonClicked", {script::Value::ofString(utf8(name))}, &error)) {
        wxLogError("radioButtonClicked(%s) script failed, %s", name, error);
    }
}

// Opens a sealed remote execution answer through the channel and passes its first field to the
// callback named in it, followed by the user data when that is non-empty.
void ServerAdminController::handleRemoteExecResponse(wxThreadEvent& event) {
    const auto payload = Bus::payloadOf<EVT_REMOTE_EXEC_RESPONSE>(event);
    if (!payload) return;
    RemoteExecRecord answer;
    std::string why;
    if (!channel_.openRemoteExecAnswer(payload->data(), size_t(payload->length()), &answer, &why)) {
        wxLogError("A remote execution answer was dropped: %s", wxString::FromUTF8(why));
        return;
    }
    // An answer without a callback needs no script call.
    if (answer.callback.empty()) return;
    std::vector<script::Value> arguments{script::Value::ofString(answer.first)};
    if (!answer.userData.empty()) arguments.push_back(script::Value::ofString(answer.userData));
    wxString error;
    if (!callScript(answer.callback, std::move(arguments), &error)) {
        wxLogError("handleRemoteExecResponse script failed, %s", error);
    }
}

wxWindow* ServerAdminController::chooserParent() { return parent_; }

void ServerAdminController::remoteExec(const std::string& command, const std::string& callback,
                                       const std::string& userData) {
    // The command, callback and user data are sealed together, and the callback comes back in the
    // answer handled by handleRemoteExecResponse.
    const std::vector<uint8_t> sealed = channel_.sealRemoteExec(RemoteExecRecord{command, callback, userData});
    Bus::post<EVT_REMOTE_EXEC_REQUEST>(EncryptedRequest(sealed.data(), int32_t(sealed.size()), connectionId_));
}

void ServerAdminController::setAdminPassword(const std::string& newPassword) {
    std::vector<uint8_t> sealed;
    // A false from changePassword becomes a thrown error with the byte limit in its text, which
    // the calling script function receives.
    if (!channel_.changePassword(newPassword, &sealed)) {
        throw std::runtime_error("SetAdminPassword refused: the password is longer than " +
                                 std::to_string(AdminChannel::kMaxPasswordBytes) + " bytes");
    }
    Bus::post<EVT_SET_ADMIN_PASSWORD>(EncryptedRequest(sealed.data(), int32_t(sealed.size()), connectionId_));
}

std::string ServerAdminController::showPopupMenu(const std::string& menuName) {
    // Owned here, so the menu is freed on every return path.
    std::unique_ptr<wxMenu> menu(resources_.LoadMenu(wxString::FromUTF8(menuName)));
    if (!menu) return std::string();
    const int chosen = prompts_->popupMenu(&dialog_, menu.get());
    if (chosen == wxID_NONE) return std::string();
    // The chosen id is mapped back to its XRC name; for example, an item named "restart" gives
    // "restart".
    return utf8(wxXmlResource::FindXRCIDById(chosen));
}

wxString* ServerAdminController::keepString(const wxString& text) {
    const size_t bytes = text.utf8_str().length();
    // Checked before anything is kept; for example, with 10 bytes left in the budget, an 11-byte
    // text throws and nothing is added.
    if (strings_.size() >= kMaxKeptStrings || stringBytes_ + bytes > kMaxKeptStringBytes) {
        throw std::runtime_error("too many toolkit strings in this dialog");
    }
    strings_.push_back(std::make_unique<wxString>(text));
    stringBytes_ += bytes;
    return strings_.back().get();
}

AdminTokenizer* ServerAdminController::newStringTokenizer(const std::string& text, const std::string& delimiters) {
    // Each UTF-8 byte decodes to at most one wide character, so this bounds the tokenizer's
    // bytes() before it is made.
    const size_t most = (text.size() + delimiters.size()) * sizeof(wchar_t);  // a character per byte at most
    // Tokenizers and strings share the count limit as well as the byte budget.
    if (tokenizers_.size() + strings_.size() >= kMaxKeptStrings || stringBytes_ + most > kMaxKeptStringBytes) {
        throw std::runtime_error("too many toolkit strings in this dialog");
    }
    // Read as the toolkit reads UTF-8 (a text that is not UTF-8 is empty).
    auto tokenizer = std::make_unique<AdminTokenizer>(wxString::FromUTF8(text).ToStdWstring(),
                                                      wxString::FromUTF8(delimiters).ToStdWstring());
    AdminTokenizer* made = tokenizer.get();
    stringBytes_ += made->bytes();
    // Keyed by its own address, so the raw pointer the script holds is what liveTokenizer and
    // deleteStringTokenizer look up.
    tokenizers_.emplace(made, std::move(tokenizer));
    return made;
}

// A pointer never made here or already deleted throws before a script function can use it.
AdminTokenizer* ServerAdminController::liveTokenizer(AdminTokenizer* tokenizer) const {
    if (!tokenizers_.count(tokenizer)) throw std::runtime_error("the tokenizer was deleted");
    return tokenizer;
}

void ServerAdminController::deleteStringTokenizer(AdminTokenizer* tokenizer) {
    auto found = tokenizers_.find(tokenizer);
    if (found == tokenizers_.end()) return;
    // The actual bytes() counted at creation are given back, clamped so the total cannot wrap
    // below zero.
    stringBytes_ -= std::min(stringBytes_, found->second->bytes());
    tokenizers_.erase(found);
}
