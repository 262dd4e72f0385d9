// The tree of servers and devices: the image list, the root, the state events and the tree's own events.
#include <wx/imaglist.h>
#include <wx/treectrl.h>

#include "foundation/Application.h"
#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/EventBus.h"
#include "foundation/Translations.h"
#include "foundation/StateBits.h"
#include "gui/GUIController.h"
#include "gui/ResourceIcons.h"
#include "dialogs/TreeItemData.h"

namespace {
// The tree images, in TreeImage order.
const char* const kTreeIcons[TreeImage::Count] = {
    "bullet_red.png", "bullet_orange.png", "bullet_green.png", "lock_yellow.png",  "star.png",   "webcam.png",
    "iphone.png",     "mass_storage.png",  "printer.png",      "bluetooth.png",    "keyboard.png", "mouse.png",
    "connect.png",    "audio.png",         "monitor_link.png", "smartcard.png",
};
}  // namespace

void GUIController::loadTreeImages() {
    auto* images = new wxImageList(16, 16, true);
    // The images are added in the order of kTreeIcons, so each TreeImage value indexes its own
    // icon. AssignImageList gives the list to the tree, which then owns it.
    for (const char* name : kTreeIcons) images->Add(wxBitmap(loadEmbeddedImage(name)));
    tree->AssignImageList(images);
}

void GUIController::addTreeRoot() {
    // The root gets a RootTreeItemData of its own, so recordOf on the root returns a record whose
    // type the menu and selection handlers can test.
    tree->AddRoot(Translations::getString("TREE_ROOT_LABEL"), TreeImage::Root, TreeImage::Root, new RootTreeItemData);
}

TreeItemData* GUIController::recordOf(const wxTreeItemId& item) const {
    // An invalid id gives null, which lets callers pass the result of a failed search straight in.
    return item.IsOk() ? static_cast<TreeItemData*>(tree->GetItemData(item)) : nullptr;
}

// The tree does not delete a record that SetItemData replaces.
void GUIController::replaceRecord(const wxTreeItemId& item, TreeItemData* record) {
    delete tree->GetItemData(item);
    tree->SetItemData(item, record);
}

wxTreeItemId GUIController::findConnectionTreeItemUsingData(uint16_t connectionId) const {
    wxTreeItemIdValue cookie;
    // Only the root's direct children are searched, one by one. The first server item with a
    // matching connection id wins, and an invalid id means no match.
    for (wxTreeItemId child = tree->GetFirstChild(tree->GetRootItem(), cookie); child.IsOk();
         child = tree->GetNextChild(tree->GetRootItem(), cookie)) {
        TreeItemData* record = recordOf(child);
        if (record && record->type == CONNECTION_TREE_ITEM &&
            static_cast<ConnectionTreeItemData*>(record)->connectionId == connectionId)
            return child;
    }
    return wxTreeItemId();
}

wxTreeItemId GUIController::findDeviceItem(const wxTreeItemId& server, uint32_t address, uint16_t connectionId) const {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree->GetFirstChild(server, cookie); child.IsOk();
         child = tree->GetNextChild(server, cookie)) {
        TreeItemData* record = recordOf(child);
        if (!record || record->type != DEVICE_TREE_ITEM) continue;
        auto* device = static_cast<DeviceTreeItemData*>(record);
        // Both the address and the connection id must match. Only the direct children of the given
        // server item are searched.
        if (device->address == address && device->connectionId == connectionId) return child;
    }
    return wxTreeItemId();
}

void GUIController::handleShowMessage(wxThreadEvent& event) {
    // The root's label is rebuilt from the translated base text each time, so messages replace
    // each other and do not pile up.
    tree->SetItemText(tree->GetRootItem(), Translations::getString("TREE_ROOT_LABEL") + " " + event.GetString());
}

void GUIController::handleConnectionEvent(wxThreadEvent& event) {
    // Skip lets other handlers of this event run as well.
    event.Skip();
    auto record = Bus::payloadOf<EVT_CONNECTION_STATE_CHANGE>(event);
    if (!record) return;
    // The model is updated first, and its result supplies the label, the image and whether the
    // devices or the whole node should go.
    const ClientModel::ServerChange change = clientModel.applyConnection(*record);
    const wxTreeItemId root = tree->GetRootItem();
    wxTreeItemId node = findConnectionTreeItemUsingData(record->connectionId);
    if (node.IsOk()) {
        tree->SetItemText(node, change.label);
        replaceRecord(node, new ConnectionTreeItemData(*record));
        tree->SetItemImage(node, change.image);
    } else if (!change.gone) {
        node = tree->AppendItem(root, change.label, change.image, -1, new ConnectionTreeItemData(*record));
    }
    tree->SortChildren(root);
    // The root expands only when the AutoExpandTree setting (on by default) is set and the new
    // state has the connected bit.
    if (app->configReadBool("/General/AutoExpandTree", true) && (record->state & ConnectionStateBits::connected)) tree->Expand(root);
    // The children are dropped before any deletion of the node itself, and both steps check that
    // the node still exists.
    if (node.IsOk() && change.dropDevices) tree->DeleteChildren(node);
    if (node.IsOk() && change.gone) tree->Delete(node);
    tree->Refresh();
}

void GUIController::handleDeviceEvent(wxThreadEvent& event) {
    event.Skip();
    auto record = Bus::payloadOf<EVT_DEVICE_STATE_CHANGE>(event);
    if (!record) return;
    const wxTreeItemId server = findConnectionTreeItemUsingData(record->connectionId);
    // An event for a server that is not in the tree is dropped before the model sees it.
    if (!server.IsOk()) return;
    const ClientModel::DeviceChange change = clientModel.applyDevice(*record);
    const wxTreeItemId node = findDeviceItem(server, record->address, record->connectionId);
    // The node is deleted when the model reports a removal, or when the state is gone and the node
    // exists.
    if (change.kind == ClientModel::DeviceChange::Removed || (node.IsOk() && record->state == DeviceStateBits::gone)) {
        if (node.IsOk()) tree->Delete(node);
    } else if (change.device && node.IsOk()) {
        tree->SetItemText(node, change.text);
        tree->SetItemBold(node, change.bold);
        // An update takes the COM port name held by the model, so a name bound earlier stays in
        // the new record.
        replaceRecord(node, new DeviceTreeItemData(change.device->record, change.device->comPortName));
        tree->SortChildren(tree->GetItemParent(node));
    } else if (change.device) {
        const wxTreeItemId added = tree->AppendItem(server, change.text, change.image, -1,
                                                    new DeviceTreeItemData(change.device->record, wxString()));
        tree->SetItemBold(added, change.bold);
        tree->SortChildren(server);
        // The server expands only when this first device is its only descendant, so a server the
        // user has collapsed is not reopened by later devices.
        if (app->configReadBool("/General/AutoExpandTree", true) && tree->GetChildrenCount(server, true) == 1)
            tree->Expand(server);
    }
    tree->Refresh();
}

void GUIController::handleComPortBound(wxThreadEvent& event) {
    event.Skip();
    auto payload = Bus::payloadOf<EVT_COM_PORT_BOUND>(event);
    if (!payload) return;
    const wxTreeItemId server = findConnectionTreeItemUsingData(payload->connectionId);
    if (!server.IsOk()) return;
    const wxTreeItemId node = findDeviceItem(server, payload->address, payload->connectionId);
    wxString text;
    // Nothing changes unless the device node exists and the model accepts the port and returns the
    // new text.
    if (!node.IsOk() || !clientModel.applyComPort(payload->address, payload->connectionId, payload->string, &text))
        return;
    // The record is changed in place. findDeviceItem only returns device items, so the cast
    // matches the record's type.
    static_cast<DeviceTreeItemData*>(recordOf(node))->comPortName = payload->string;
    tree->SetItemText(node, text);
}

void GUIController::selectForMenu(const wxTreeItemId& item) {
    // An item that is already selected is left as it is, so a right-click inside a multiple
    // selection keeps that whole selection. The focus then moves to the clicked item, which
    // toggleUse uses to choose its mode.
    if (!tree->IsSelected(item)) tree->SelectItem(item);
    tree->SetFocusedItem(item);
}

void GUIController::showMenuFor(const wxTreeItemId& item, const wxPoint& at) {
    TreeItemData* record = recordOf(item);
    // The root, an item without a record and a root-type record all get the root menu. Any other
    // record that is not a device is treated as a server.
    if (item == tree->GetRootItem() || !record || record->type == ROOT_TREE_ITEM)
        showRootMenu(at);
    else if (record->type == DEVICE_TREE_ITEM)
        showDeviceMenu(static_cast<DeviceTreeItemData*>(record), at);
    else
        showServerMenu(static_cast<ConnectionTreeItemData*>(record), at);
}

wxPoint GUIController::menuPointOf(const wxTreeItemId& item) {
    // The item is first scrolled into view so that it has a bounding rectangle. If it still has
    // none, (0,0) is returned.
    tree->EnsureVisible(item);
    wxRect label;
    if (!tree->GetBoundingRect(item, label, true)) return wxPoint(0, 0);
    // The point sits under the label and is moved right by half the label's height; for a label at
    // left 40 with height 16, x is 48.
    return wxPoint(label.GetLeft() + label.GetHeight() / 2, label.GetBottom());
}

void GUIController::handleTreeRightClick(wxTreeEvent& event) {
    const wxTreeItemId item = event.GetItem();
    if (!item.IsOk()) return;
    selectForMenu(item);
    showMenuFor(item);
}

void GUIController::handleTreeItemCollapsed(wxTreeEvent& event) {
    // Collapsing the root also collapses every branch below it, so the next expand starts fully
    // closed.
    if (event.GetItem() == tree->GetRootItem()) tree->CollapseAll();
}

void GUIController::handleTreeDoubleClick(wxTreeEvent&) {
    TreeItemData* record = recordOf(tree->GetFocusedItem());
    // A double-click toggles use only when a device has the focus.
    if (record && record->type == DEVICE_TREE_ITEM) toggleUse();
}

void GUIController::handleTreeSelChanged(wxTreeEvent& event) {
    event.Skip();
    wxArrayTreeItemIds selected;
    tree->GetSelections(selected);
    int firstType = -1;
    for (const wxTreeItemId item : selected) {
        TreeItemData* record = recordOf(item);
        // An item without a record counts as a root item when types are compared.
        const int type = record ? record->type : ROOT_TREE_ITEM;
        if (firstType < 0) {
            firstType = type;
        } else if (type != firstType) {
            tree->UnselectAll();
            return;
        }
    }
}
