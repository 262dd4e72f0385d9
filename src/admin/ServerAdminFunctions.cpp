/*
 * Registers with the script engine the toolkit classes, the base relations between them and the
 * functions the administration dialog's script may call. Each function is bound to the host and to
 * the engine, and registerAll runs the five groups in a fixed order: types, lookups, texts, user
 * functions, then control members. Windows are found in the dialog's tree by name, else by label,
 * and reach the script as their most derived registered class. Functions whose work grows with
 * their input charge the engine before doing it. Functions that wait for the user keep that wait
 * out of the evaluation's clock through UserWait.
 */
#include "admin/ServerAdminFunctions.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/simplebook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "admin/AdminFileAccess.h"
#include "admin/AdminLogRecord.h"
#include "admin/AdminPrompts.h"
#include "admin/AdminScriptHost.h"
#include "admin/AdminScriptText.h"
#include "admin/AdminTokenizer.h"
#include "admin/script/Engine.h"
#include "foundation/EventBus.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/MessageBoxStyle.h"
#include "foundation/ProductInfo.h"

using script::Engine;
using script::Value;

namespace {

// Copies exactly length() bytes rather than stopping at a NUL, so text with embedded NUL
// characters keeps all of them.
std::string utf8(const wxString& text) {
    const wxScopedCharBuffer bytes = text.utf8_str();
    return std::string(bytes.data(), bytes.length());
}

// The size is passed explicitly, so embedded NUL bytes in the script's string are converted rather
// than ending the text.
wxString fromUtf8(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }

// While it lives, the script waits for the user (a modal prompt): that time is left out of the
// evaluation's time limit, which bounds the script's own work on the main thread.
class UserWait {
public:
    // The clock starts when the prompt function declares the guard, which happens before the
    // prompt opens.
    explicit UserWait(Engine& engine) : engine_(engine), start_(std::chrono::steady_clock::now()) {}
    // Runs during exception unwinding as well, so a prompt that throws still has its wait
    // excluded. For example, if the script has used 30 ms and the user answers after 5 s, the
    // evaluation's counted time stays near 30 ms.
    ~UserWait() { engine_.excludeFromClock(std::chrono::steady_clock::now() - start_); }
    // Copying is disabled because each copy's destructor would call excludeFromClock again, and
    // the same wait would then be subtracted twice.
    UserWait(const UserWait&) = delete;
    UserWait& operator=(const UserWait&) = delete;

private:
    Engine& engine_;
    std::chrono::steady_clock::time_point start_;
};

// The dialog itself, then its descendants depth-first: the first window whose name (else label) matches.
wxWindow* findWindow(wxWindow* root, const wxString& text, bool byLabel) {
    // Pre-order search: the root is tested before its children, and each child's whole subtree is
    // searched before its next sibling.
    if ((byLabel ? root->GetLabel() : root->GetName()) == text) return root;
    for (wxWindow* child : root->GetChildren()) {
        if (wxWindow* found = findWindow(child, text, byLabel)) return found;
    }
    return nullptr;
}

wxWindow* lookUp(wxDialog& dialog, const std::string& name) {
    const wxString text = fromUtf8(name);
    wxWindow* found = findWindow(&dialog, text, false);
    // A name match anywhere in the tree wins over a label match, even one on the dialog itself.
    // When neither matches, the result is null.
    return found ? found : findWindow(&dialog, text, true);
}

// A window as a script value of its most derived registered class.
Value windowValue(Engine& engine, wxWindow* window) {
    // Order matters: wxSimplebook is tested before wxBookCtrlBase, the specific controls before
    // wxControl, and wxControl before the plain window. A null window fails every cast and reaches
    // the last line.
    if (auto* w = dynamic_cast<wxComboBox*>(window)) return engine.hostValue(w);
    if (auto* w = dynamic_cast<wxChoice*>(window)) return engine.hostValue(w);
    if (auto* w = dynamic_cast<wxCheckBox*>(window)) return engine.hostValue(w);
    if (auto* w = dynamic_cast<wxRadioButton*>(window)) return engine.hostValue(w);
    if (auto* w = dynamic_cast<wxButton*>(window)) return engine.hostValue(w);
    if (auto* w = dynamic_cast<wxTextCtrl*>(window)) return engine.hostValue(w);
    if (auto* w = dynamic_cast<wxStaticText*>(window)) return engine.hostValue(w);
    if (auto* w = dynamic_cast<wxSimplebook*>(window)) return engine.hostValue(w);
    if (auto* w = dynamic_cast<wxBookCtrlBase*>(window)) return engine.hostValue(w);
    if (auto* w = dynamic_cast<wxControl*>(window)) return engine.hostValue(w);
    return engine.hostValue(window);
}

// ErrorMsgBox and InfoMsgBox only post this event and use no UserWait, unlike the prompts that
// follow.
void postMessageBox(const std::string& text, int64_t style) {
    Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(MessageBoxEvent(fromUtf8(text), style));
}

}  // namespace

void ServerAdminFunctions::registerAll(AdminScriptHost& host, Engine& engine) {
    registerTypes(engine);
    registerLookups(host, engine);
    registerTexts(host, engine);
    registerUser(host, engine);
    registerMembers(host, engine);
}

// Each addBase pair is written as derived then base. A combo box is given several bases, so it is
// accepted wherever any of them is expected, for example by Append (wxItemContainer) and by
// SetStringSelection (wxItemContainerImmutable).
void ServerAdminFunctions::registerTypes(Engine& engine) {
    engine.addBase<wxWindow, wxWindowBase>();
    engine.addBase<wxBookCtrlBase, wxWindow>();
    engine.addBase<wxSimplebook, wxBookCtrlBase>();
    engine.addBase<wxControl, wxWindow>();
    engine.addBase<wxChoice, wxWindow>();
    engine.addBase<wxTextCtrl, wxControl>();
    engine.addBase<wxComboBox, wxTextEntry>();
    engine.addBase<wxComboBox, wxControl>();
    engine.addBase<wxComboBox, wxWindow>();
    engine.addBase<wxComboBox, wxItemContainer>();
    engine.addBase<wxComboBox, wxItemContainerImmutable>();
    engine.addBase<wxChoice, wxItemContainer>();
    engine.addBase<wxChoice, wxItemContainerImmutable>();
    engine.addBase<wxCheckBoxBase, wxWindow>();
    engine.addBase<wxCheckBox, wxCheckBoxBase>();
    engine.addBase<wxTextCtrl, wxTextCtrlBase>();
    // The real class relations beyond those, so that every control reaches its bases' members.
    engine.addBase<wxButton, wxControl>();
    engine.addBase<wxStaticText, wxControl>();
    engine.addBase<wxRadioButton, wxControl>();
    engine.addBase<wxCheckBoxBase, wxControl>();
    engine.addBase<wxChoice, wxControl>();
    engine.addBase<wxComboBox, wxChoice>();
    engine.addBase<wxBookCtrlBase, wxControl>();
    engine.addBase<wxTextCtrlBase, wxControl>();
    engine.addBase<wxTextCtrlBase, wxTextEntry>();

    engine.addType<wxWindow>("wxWindow");
    engine.addType<wxChoice>("wxChoice");
    engine.addType<wxString>("wxString");
    engine.addType<wxBookCtrlBase>("wxBookCtrlBase");
    engine.addType<wxSimplebook>("wxSimplebook");
    engine.addType<wxTextEntry>("wxTextEntry");
    engine.addType<wxTextCtrlBase>("wxTextCtrlBase");
    engine.addType<wxTextCtrl>("wxTextCtrl");
    engine.addType<wxStaticText>("wxStaticText");
    engine.addType<wxComboBox>("wxComboBox");
    engine.addType<wxButton>("wxButton");
    engine.addType<wxControl>("wxControl");
    engine.addType<wxCheckBoxBase>("wxCheckBoxBase");
    engine.addType<wxCheckBox>("wxCheckBox");
    engine.addType<wxItemContainer>("wxItemContainer");
    engine.addType<wxItemContainerImmutable>("wxItemContainerImmutable");
    // The script knows AdminTokenizer only under the name "wxStringTokenizer".
    engine.addType<AdminTokenizer>("wxStringTokenizer");
    engine.addType<wxRadioButton>("wxRadioButton");
    engine.addType<wxWindowBase>("wxWindowBase");
}

void ServerAdminFunctions::registerLookups(AdminScriptHost& c, Engine& engine) {
    wxDialog& dialog = c.dialog();
    Engine* e = &engine;
    // The host's dialog is captured by reference, so the engine must not be used after the host is
    // gone.
    engine.addFunction("GetControl", [&dialog, e](const std::string& name) { return windowValue(*e, lookUp(dialog, name)); });
    // The conversion goes through int64_t, so a negative argument wraps around: -1 becomes
    // SIZE_MAX (18446744073709551615 with a 64-bit size_t).
    engine.addFunction("SizeT", [](int v) { return size_t(int64_t(v)); });
    // The conversions between the script's strings and the toolkit's are charged before they are made.
    engine.addFunction("wxString", [&c, e](const std::string& text) {
        // One unit is charged per UTF-8 byte. For example, "Ünïcode" costs 9 units even though it
        // has 7 characters.
        e->chargeWork(text.size());
        // The host keeps the converted string, and the script receives a pointer to that kept
        // copy.
        return c.keepString(fromUtf8(text));
    });
    // The typed lookups return null both when no window matches and when the matching window is of
    // another class.
    engine.addFunction("CheckBox", [&dialog](const std::string& n) { return dynamic_cast<wxCheckBox*>(lookUp(dialog, n)); });
    engine.addFunction("ComboBox", [&dialog](const std::string& n) { return dynamic_cast<wxComboBox*>(lookUp(dialog, n)); });
    engine.addFunction("RadioButton",
                       [&dialog](const std::string& n) { return dynamic_cast<wxRadioButton*>(lookUp(dialog, n)); });
    engine.addFunction("Button", [&dialog](const std::string& n) { return dynamic_cast<wxButton*>(lookUp(dialog, n)); });
    engine.addFunction("Choice", [&dialog](const std::string& n) { return dynamic_cast<wxChoice*>(lookUp(dialog, n)); });
    engine.addFunction("TextCtrl", [&dialog](const std::string& n) { return dynamic_cast<wxTextCtrl*>(lookUp(dialog, n)); });
    engine.addFunction("Book", [&dialog](const std::string& n) { return dynamic_cast<wxBookCtrlBase*>(lookUp(dialog, n)); });
    engine.addFunction("StdString", [e](wxString* text) {
        // The charge counts wide characters: a 10-character string costs 10 * sizeof(wchar_t),
        // which is 40 units with a 4-byte wchar_t.
        e->chargeWork(text->length() * sizeof(wchar_t));
        return utf8(*text);
    });
    // The length is counted in characters, not UTF-8 bytes, and is narrowed to int.
    engine.addFunction("wxStringLen", [](wxString* text) { return int(text->length()); });
}

void ServerAdminFunctions::registerTexts(AdminScriptHost& c, Engine& engine) {
    engine.addFunction("SubStr", [](const std::string& text, int position, int length) {
        std::string part;
        // When subStr reports failure, an exception naming the position and the text's byte count
        // is thrown instead of returning a partial string.
        if (!AdminScriptText::subStr(text, position, length, &part)) {
            throw std::out_of_range("SubStr: position " + std::to_string(position) + " is beyond the text's " +
                                    std::to_string(text.size()) + " bytes");
        }
        return part;
    });
    // A log record is output the script makes: it counts against the evaluation's output limit (and its
    // clock) first; its text is cut and written without a format (AdminLogRecord).
    Engine* e = &engine;
    engine.addFunction("Log", [e](const std::string& message) {
        // The charge is capped the same way the written text is cut, so it never exceeds
        // kMostBytes + 1. An empty message still costs 1.
        e->chargeOutput(std::min(message.size(), AdminLogRecord::kMostBytes) + 1);
        AdminLogRecord::write(wxLOG_Message, message);
    });
    engine.addFunction("LogError", [e](const std::string& message) {
        e->chargeOutput(std::min(message.size(), AdminLogRecord::kMostBytes) + 1);
        AdminLogRecord::write(wxLOG_Error, message);
    });
    // The three RemoteExec overloads differ only in argument count. A missing callback or user
    // data is passed on as an empty string.
    engine.addFunction("RemoteExec", [&c](const std::string& command, const std::string& callback,
                                          const std::string& data) { c.remoteExec(command, callback, data); });
    engine.addFunction("RemoteExec",
                       [&c](const std::string& command, const std::string& callback) { c.remoteExec(command, callback, ""); });
    engine.addFunction("RemoteExec", [&c](const std::string& command) { c.remoteExec(command, "", ""); });
    // A tokenizer goes through its text once in all, reading it, finding its tokens and copying them out:
    // that work is charged when it is made.
    engine.addFunction("StringTokenizer", [&c, e](const std::string& text, const std::string& delimiters) {
        // The whole cost is charged up front. For example, a 100-byte text with 2 delimiters costs
        // 4 * 100 + 2 = 402 units.
        e->chargeWork(4 * text.size() + delimiters.size());
        return c.newStringTokenizer(text, delimiters);
    });
    engine.addFunction("HasMoreTokens", [&c](AdminTokenizer* t) { return c.liveTokenizer(t)->hasMoreTokens(); });
    // The token is converted to a toolkit string and kept by the host, and the script receives a
    // pointer to it.
    engine.addFunction("GetNextToken",
                       [&c](AdminTokenizer* t) { return c.keepString(wxString(c.liveTokenizer(t)->nextToken())); });
    // Because the parameter is Nullable, a null tokenizer from the script reaches
    // deleteStringTokenizer as a null pointer.
    engine.addFunction("DeleteStringTokenizer",
                       [&c](script::Nullable<AdminTokenizer> t) { c.deleteStringTokenizer(t.pointer); });
}

void ServerAdminFunctions::registerUser(AdminScriptHost& c, Engine& engine) {
    engine.addFunction("ErrorMsgBox", [](const std::string& text) { postMessageBox(text, MessageBoxStyle::error); });
    engine.addFunction("InfoMsgBox", [](const std::string& text) { postMessageBox(text, MessageBoxStyle::information); });
    // The prompts wait for the user; that time is not the script's (UserWait).
    Engine* e = &engine;
    engine.addFunction("YesNoMsgBox", [&c, e](const std::string& text) {
        UserWait wait(*e);
        // The return value is computed before the guard is destroyed, so the whole time the prompt
        // is open is excluded from the clock.
        return c.prompts().askYesNo(fromUtf8(text));
    });
    engine.addFunction("GetTextInput", [&c, e](const std::string& message, const std::string& initial) {
        UserWait wait(*e);
        // The text prompt is parented on the administration dialog and returns the entered text as
        // UTF-8.
        return utf8(c.prompts().askText(&c.dialog(), fromUtf8(message), fromUtf8(initial)));
    });
    engine.addFunction("RemoveCRLFAndTrim", [e](const std::string& text) {
        e->chargeWork(text.size());
        return AdminScriptText::removeCRLFAndTrim(text);
    });
    engine.addFunction("AppendFile", [&c, e](const std::string& path, const std::string& hex) {
        // One unit is charged per byte of the hex text before any file work starts.
        e->chargeWork(hex.size());
        return c.files().appendFile(path, hex);
    });
    // DeleteFile, GetFileSize and GetFileData charge no work here.
    engine.addFunction("DeleteFile", [&c](const std::string& path) { return c.files().deleteFile(path); });
    engine.addFunction("SelectFileForSave", [&c, e](const std::string& name, const std::string& wildcard) {
        UserWait wait(*e);
        // The save chooser receives the suggested name, and the chosen path is recorded with the
        // file access before the script receives it.
        const std::string path = utf8(c.prompts().chooseFile(c.chooserParent(), true, fromUtf8(name), fromUtf8(wildcard)));
        c.files().choseForSave(path);
        return path;
    });
    engine.addFunction("SelectFileForOpen", [&c, e](const std::string& wildcard) {
        UserWait wait(*e);
        // The open chooser is given no suggested name, and its result is recorded through
        // choseForOpen.
        const std::string path = utf8(c.prompts().chooseFile(c.chooserParent(), false, wxString(), fromUtf8(wildcard)));
        c.files().choseForOpen(path);
        return path;
    });
    engine.addFunction("GetFileSize", [&c](const std::string& path) { return size_t(c.files().fileSize(path)); });
    engine.addFunction("GetFileData", [&c](const std::string& path) { return c.files().fileData(path); });
    engine.addFunction("ShowPopupMenu", [&c, e](const std::string& name) {
        UserWait wait(*e);
        // A popup menu waits for the user just as a prompt does, so its time is excluded from the
        // clock too.
        return c.showPopupMenu(name);
    });
    engine.addFunction("GetAdminPassword", [&c]() { return c.adminPassword(); });
    engine.addFunction("SetAdminPassword", [&c](const std::string& password) { c.setAdminPassword(password); });
}

void ServerAdminFunctions::registerMembers(AdminScriptHost& c, Engine& engine) {
    // The two SetSelection overloads are told apart by the first argument's type: an int index for
    // a choice, a size_t page for a book. The book version returns what the toolkit's SetSelection
    // returns.
    engine.addFunction("SetSelection", [](wxChoice* choice, int index) { choice->SetSelection(index); });
    engine.addFunction("GetSelection", [](wxChoice* choice) { return choice->GetSelection(); });
    engine.addFunction("SetSelection", [](wxBookCtrlBase* book, size_t page) { return book->SetSelection(page); });
    // Taking wxCheckBoxBase lets any check box value reach this function through the registered
    // bases.
    engine.addFunction("IsChecked", [](wxCheckBoxBase* box) { return box->IsChecked(); });
    engine.addFunction("SetValue", [](wxCheckBox* box, bool value) { box->SetValue(value); });
    // Enable and Close take wxWindowBase, so every window value can use them.
    engine.addFunction("Enable", [](wxWindowBase* window, bool enable) { return window->Enable(enable); });
    engine.addFunction("Close", [](wxWindowBase* window, bool force) { return window->Close(force); });
    // The edit field is emptied after the list is cleared, so no text remains.
    engine.addFunction("Clear", [](wxComboBox* box) {
        box->Clear();
        box->SetValue(wxString());
    });
    // Taking wxItemContainer means both choices and combo boxes can be appended to.
    engine.addFunction("Append", [](wxItemContainer* items, wxString* text) { items->Append(*text); });
    engine.addFunction("SetStringSelection",
                       [](wxItemContainerImmutable* items, wxString* text) { items->SetStringSelection(*text); });
    engine.addFunction("GetClientVersion", []() { return std::string(ProductInfo::version); });
    engine.addFunction("SetValue", [](wxComboBox* box, wxString* text) { box->SetValue(*text); });
    // The three GetValue overloads work the same way as SetValue: combo boxes and text controls
    // return a kept string pointer, while a radio button returns a bool.
    engine.addFunction("GetValue", [&c](wxComboBox* box) { return c.keepString(box->GetValue()); });
    engine.addFunction("SetValue", [](wxRadioButton* button, bool value) { button->SetValue(value); });
    engine.addFunction("GetValue", [](wxRadioButton* button) { return button->GetValue(); });
    engine.addFunction("GetValue", [&c](wxTextCtrlBase* text) { return c.keepString(text->GetValue()); });
    engine.addFunction("SetValue", [](wxTextCtrlBase* text, wxString* value) { text->SetValue(*value); });
    engine.addFunction("SetLabel", [](wxButton* button, const std::string& label) { button->SetLabel(fromUtf8(label)); });
    // This function always returns false.
    engine.addFunction("isMR3040", []() { return false; });
}
