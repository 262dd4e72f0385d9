// The keys of the main window that have no menu item.
#include <wx/treectrl.h>

#include "foundation/Application.h"
#include "core/AutoUseKeys.h"
#include "core/SavedPasswordList.h"
#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/EventBus.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/StringPayload.h"
#include "gui/GUIController.h"
#include "gui/GUIFrame.h"
#include "dialogs/TreeItemData.h"

namespace {
// Information-style boxes shown after a password is cleared.
const long kInformationStyle = wxOK | wxICON_INFORMATION;  // 2052
}

// Each branch needs its exact modifiers: Shift+F10 with Ctrl also held is no match and falls
// through to Skip.
void GUIController::handleKeyDown(wxKeyEvent& event) {
    const int code = event.GetKeyCode();
    const int modifiers = event.GetModifiers();
    const wxChar letter = event.GetUnicodeKey();
    if (code == WXK_F10 && modifiers == wxMOD_SHIFT) {
        wxTreeItemId item = tree->GetFocusedItem();
        // With no focused item the context menu opens for the root.
        if (!item.IsOk()) item = tree->GetRootItem();
        selectForMenu(item);
        // Placed at the item rather than at the pointer.
        showMenuFor(item, menuPointOf(item));  // at the item, wherever the pointer is
    } else if (modifiers == wxMOD_ALT && letter == 'D') {
        Bus::postSignal<EVT_TOGGLE_DEBUG>();
        // Skipped after posting, so the key still reaches the default handling.
        event.Skip();
    } else if (modifiers == wxMOD_ALT && letter == 'C') {
        wxString command;
        // A cancelled prompt or an empty answer posts no command.
        if (prompts->askText(frame, "Please enter a custom command", "", &command) && !command.empty())
            Bus::post<EVT_CUSTOM_COMMAND>(StringPayload(command));
    } else if (code == WXK_F8 && modifiers == wxMOD_SHIFT) {
        Bus::post<EVT_LOCAL_SAVE_DEVICE_PASSWORD>(AddressConnIdStringPayload(0, 0, ""));
        // The box is posted right after the request, without waiting for it to be carried out.
        Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(
            MessageBoxEvent("Cleared all locally saved device passwords", kInformationStyle));
    } else if (code == WXK_F9 && modifiers == wxMOD_SHIFT) {
        TreeItemData* record = recordOf(tree->GetFocusedItem());
        // Only a device node qualifies; any other node, or none, ends the key silently.
        if (!record || record->type != DEVICE_TREE_ITEM) return;
        const auto* device = static_cast<DeviceTreeItemData*>(record);
        wxString stored;
        // Without a stored list there is nothing to clear and no box shows.
        if (!app->configReadString("/General/PresavedPasswords", &stored)) return;
        // The entry's name as the core writes it, looked up with the core's own reader.
        const wxString name = wxString::Format(
            "%s.%u", qualifierOf(device->serverName, device->serverSerial, device->serverInterfaceName), device->address);
        wxString password;
        if (!SavedPasswordList::parse(stored).find(name, &password)) return;
        // An empty password is posted for this device's address and connection, and only when the
        // list holds its entry.
        Bus::post<EVT_LOCAL_SAVE_DEVICE_PASSWORD>(AddressConnIdStringPayload(device->address, device->connectionId, ""));
        Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(
            MessageBoxEvent("Cleared the locally saved password for this device", kInformationStyle));
    } else {
        // Any other key goes on to the default handling, such as the tree's navigation.
        event.Skip();
    }
}
