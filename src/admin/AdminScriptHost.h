// AdminScriptHost: what the administration dialog's script functions (ServerAdminFunctions) need of the dialog
// that runs them: its window and the window its prompts sit on, the prompts, the files the user chose, the
// administration password, remote execution, popup menus, and the toolkit strings and tokenizers it hands
// the script (owned by the host until it is gone). ServerAdminController implements it.
//
// Threading: main thread only.
#pragma once

#include <string>

class AdminFileAccess;
class AdminTokenizer;
class AdminPrompts;
class wxDialog;
class wxString;
class wxWindow;

class AdminScriptHost {
public:
    // The administration dialog, where the script's controls are.
    virtual wxDialog& dialog() = 0;
    // The window the file choosers sit on.
    virtual wxWindow* chooserParent() = 0;
    virtual AdminPrompts& prompts() = 0;
    // The files the user chose, the only ones the script may touch.
    virtual AdminFileAccess& files() = 0;

    // The administration password in force, and its change (sent to the server; a password over the limit
    // throws the script error).
    virtual const std::string& adminPassword() const = 0;
    virtual void setAdminPassword(const std::string& newPassword) = 0;
    // Runs `command` on the server; its answer goes to the script function `callback` with `userData`.
    virtual void remoteExec(const std::string& command, const std::string& callback, const std::string& userData) = 0;
    // The item the user picks from the document's menu of that name; empty when none.
    virtual std::string showPopupMenu(const std::string& menuName) = 0;

    // A copy of `text` that lives as long as the host; throws the script error once the host's budget for
    // such strings is spent.
    virtual wxString* keepString(const wxString& text) = 0;
    // Tokenizers made for the script: live until the script deletes them or the host is gone; the bytes of
    // their texts count against the same budget as the strings (the script error once it is spent).
    // liveTokenizer returns `tokenizer` when it is one of them, else throws the script error.
    virtual AdminTokenizer* newStringTokenizer(const std::string& text, const std::string& delimiters) = 0;
    virtual AdminTokenizer* liveTokenizer(AdminTokenizer* tokenizer) const = 0;
    virtual void deleteStringTokenizer(AdminTokenizer* tokenizer) = 0;

protected:
    ~AdminScriptHost() = default;
};
