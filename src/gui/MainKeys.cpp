/*
 * Hooks key presses on the frame before its controls see them. It turns a few Shift and Alt
 * combinations into a tree menu, bus events or prompts. Its handlers read the tree's focus and the
 * saved configuration and post their requests on the bus. Every key it does not match is skipped
 * on to normal handling.
 */
#include "gui/MainKeys.h"

#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/treectrl.h>

#include "core/AutoUseKeys.h"
#include "core/SavedPasswordList.h"
#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/Application.h"
#include "foundation/CustomCommandText.h"
#include "foundation/EventBus.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/MessageBoxStyle.h"
#include "foundation/StringPayload.h"
#include "gui/GuiPrompts.h"
#include "gui/MainMenus.h"
#include "gui/MainTree.h"
#include "dialogs/TreeItemData.h"

namespace {
const long kInformationStyle = wxOK | wxICON_INFORMATION;
}

MainKeys::MainKeys(Application* app, wxFrame* frame, MainTree& tree, MainMenus& menus, GuiPrompts& prompts)
    : app(app), frame(frame), tree(tree), menus(menus), prompts(prompts) {
    // wxEVT_CHAR_HOOK reaches the frame before the focused control, so these keys work wherever
    // the focus is; a branch that does not call Skip consumes the key.
    frame->Bind(wxEVT_CHAR_HOOK, &MainKeys::handleKeyDown, this);
}

void MainKeys::handleKeyDown(wxKeyEvent& event) {
    const int code = event.GetKeyCode();
    const int modifiers = event.GetModifiers();
    const wxChar letter = event.GetUnicodeKey();
    // Modifiers are compared with ==, so a combination with an extra modifier, such as
    // Ctrl+Shift+F10, does not match.
    if (code == WXK_F10 && modifiers == wxMOD_SHIFT) {
        const wxTreeItemId item = tree.focusedOrRoot();
        tree.selectForMenu(item);
        menus.showMenuFor(item, tree.menuPointOf(item));  // at the item, wherever the pointer is
    } else if (modifiers == wxMOD_ALT && letter == 'D') {
        Bus::postSignal<EVT_TOGGLE_DEBUG>();
        // After the signal is posted, the key is also skipped on, so other handlers still see
        // Alt+D.
        event.Skip();
    } else if (modifiers == wxMOD_ALT && letter == 'C') {
        askCustomCommand();
    } else if (code == WXK_F8 && modifiers == wxMOD_SHIFT) {
        // Address 0, connection 0 and empty text form the payload sent here, followed by a message
        // that every saved password was cleared.
        Bus::post<EVT_LOCAL_SAVE_DEVICE_PASSWORD>(AddressConnIdStringPayload(0, 0, ""));
        Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(
            MessageBoxEvent("Cleared all locally saved device passwords", kInformationStyle));
    } else if (code == WXK_F9 && modifiers == wxMOD_SHIFT) {
        forgetFocusedDevicePassword();
    } else {
        event.Skip();
    }
}

// A command that would do nothing is not sent in silence: the user is told why.
void MainKeys::askCustomCommand() {
    wxString command;
    // A cancelled prompt or an empty answer ends here silently; only a non-empty command reaches
    // the refusal check.
    if (!prompts.askText(frame, "Please enter a custom command", "", &command) || command.empty()) return;
    const wxString refusal = CustomCommandText::refusal(command);
    if (!refusal.empty()) {
        Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(MessageBoxEvent(refusal, MessageBoxStyle::error));
        return;
    }
    Bus::post<EVT_CUSTOM_COMMAND>(StringPayload(command));
}

void MainKeys::forgetFocusedDevicePassword() {
    TreeItemData* record = tree.focusedRecord();
    if (!record || record->type != DEVICE_TREE_ITEM) return;
    const auto* device = static_cast<DeviceTreeItemData*>(record);
    wxString stored;
    // Nothing is posted when the setting is absent or no saved entry matches, so the message
    // appears only when there was a password to clear.
    if (!app->configReadString("/General/PresavedPasswords", &stored)) return;
    // The entry's name as the core writes it, looked up with the core's own reader.
    const wxString qualifier =
        AutoUseKeys::serverQualifier(device->serverName, device->serverSerial, device->serverInterfaceName,
                                     app->flags.qualifyByName, app->flags.qualifyByInterface);
    // The name is the qualifier and the device address joined by a dot; for example, qualifier
    // "hub" and address 3 give "hub.3".
    const wxString name = wxString::Format("%s.%u", qualifier, device->address);
    wxString password;
    if (!SavedPasswordList::parse(stored).find(name, &password)) return;
    Bus::post<EVT_LOCAL_SAVE_DEVICE_PASSWORD>(AddressConnIdStringPayload(device->address, device->connectionId, ""));
    Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(
        MessageBoxEvent("Cleared the locally saved password for this device", kInformationStyle));
}
