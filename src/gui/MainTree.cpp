/*
 * Keeps the wxTreeCtrl in step with the bus. Connection and device state events go through
 * clientModel first, which returns the labels, images and whether rows are added, updated or
 * removed, and this code applies that to the server and device rows under the root. Every row
 * holds a TreeItemData record except set-up failure rows, which have none and are tracked in
 * setUpFailures_ by a lower-case host:port key until that server connects or is removed from the
 * manual lookup. All deletions go through deleteRows so that the multi-select tree keeps a current
 * row. Lookup helpers find rows and records by connection id and device address.
 */
#include "gui/MainTree.h"

#include <wx/imaglist.h>
#include <wx/treectrl.h>

#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/Application.h"
#include "foundation/SettingDefaults.h"
#include "foundation/HostPortPayload.h"
#include "foundation/HostPortText.h"
#include "foundation/ServerSetupFailurePayload.h"
#include "foundation/Translations.h"
#include "foundation/StateBits.h"
#include "gui/ResourceIcons.h"

namespace {
// The tree images, in TreeImage order.
const char* const kTreeIcons[TreeImage::Count] = {
    "bullet_red.png", "bullet_orange.png", "bullet_green.png", "lock_yellow.png",  "star.png",   "webcam.png",
    "iphone.png",     "mass_storage.png",  "printer.png",      "bluetooth.png",    "keyboard.png", "mouse.png",
    "connect.png",    "audio.png",         "monitor_link.png", "smartcard.png",
};

// A server as the set-up failure rows are kept: "host:port", an IPv6 address in brackets, in lower case.
wxString serverKey(const wxString& host, int port) {
    // Lower-casing lets host names that differ only in case share one key; failure rows are both
    // stored and dropped under this same key.
    return HostPortText::joinHostPort(HostPortText::bracketed(host), port).Lower();
}
}  // namespace

// The image list is assigned before the root row, which takes the Root image, is added.
MainTree::MainTree(Application* app, wxTreeCtrl* tree) : app(app), tree(tree) {
    subscriptions_.add<EVT_CONNECTION_STATE_CHANGE>(this, &MainTree::handleConnectionEvent);
    subscriptions_.add<EVT_DEVICE_STATE_CHANGE>(this, &MainTree::handleDeviceEvent);
    subscriptions_.add<EVT_COM_PORT_BOUND>(this, &MainTree::handleComPortBound);
    subscriptions_.add<EVT_SERVER_SETUP_FAILED>(this, &MainTree::handleSetUpFailed);
    subscriptions_.add<EVT_MANUAL_LOOKUP_REMOVE_SERVER>(this, &MainTree::handleManualServerRemoved);
    loadTreeImages();
    addTreeRoot();
    tree->Bind(wxEVT_TREE_ITEM_COLLAPSED, &MainTree::handleTreeItemCollapsed, this);
    tree->Bind(wxEVT_TREE_SEL_CHANGED, &MainTree::handleTreeSelChanged, this);
    tree->Bind(wxEVT_SET_FOCUS, &MainTree::handleTreeFocus, this);
}

MainTree::~MainTree() { unbind(); }

void MainTree::unbind() { subscriptions_.clear(); }

void MainTree::loadTreeImages() {
    // 16-pixel icons are added in kTreeIcons order, so each TreeImage value indexes its own icon.
    auto* images = new wxImageList(16, 16, true);
    for (const char* name : kTreeIcons) images->Add(wxBitmap(loadEmbeddedImage(name)));
    tree->AssignImageList(images);
}

void MainTree::addTreeRoot() {
    tree->AddRoot(Translations::getString("TREE_ROOT_LABEL"), TreeImage::Root, TreeImage::Root, new RootTreeItemData);
}

void MainTree::showStatus(const wxString& text) {
    tree->SetItemText(tree->GetRootItem(), Translations::getString("TREE_ROOT_LABEL") + " " + text);
}

TreeItemData* MainTree::recordOf(const wxTreeItemId& item) const {
    // An invalid id, as from a failed lookup, gives null, and so does a row with no record, such
    // as a set-up failure row.
    return item.IsOk() ? static_cast<TreeItemData*>(tree->GetItemData(item)) : nullptr;
}

const ConnectionTreeItemData* MainTree::serverRecord(uint16_t connectionId) const {
    // Only direct children of the root are searched, so device rows never match.
    TreeItemData* record = recordOf(findConnectionTreeItemUsingData(connectionId));
    if (!record || record->type != CONNECTION_TREE_ITEM) return nullptr;
    return static_cast<ConnectionTreeItemData*>(record);
}

TreeItemData* MainTree::focusedRecord() const { return recordOf(tree->GetFocusedItem()); }

// Devices are copied by value, so the result stays usable after the tree changes; selected rows
// that are not servers are skipped, and only each server's direct device children are taken.
std::vector<DeviceTreeItemData> MainTree::devicesOfSelectedServers() const {
    std::vector<DeviceTreeItemData> devices;
    wxArrayTreeItemIds selected;
    tree->GetSelections(selected);
    for (const wxTreeItemId item : selected) {
        TreeItemData* record = recordOf(item);
        if (!record || record->type != CONNECTION_TREE_ITEM) continue;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = tree->GetFirstChild(item, cookie); child.IsOk();
             child = tree->GetNextChild(item, cookie)) {
            TreeItemData* childRecord = recordOf(child);
            if (childRecord && childRecord->type == DEVICE_TREE_ITEM)
                devices.push_back(DeviceTreeItemData(*static_cast<DeviceTreeItemData*>(childRecord)));
        }
    }
    return devices;
}

size_t MainTree::selectionCount() const {
    wxArrayTreeItemIds selected;
    // GetSelections returns the number of ids it filled in.
    return tree->GetSelections(selected);
}

// The tree does not delete a record that SetItemData replaces.
void MainTree::replaceRecord(const wxTreeItemId& item, TreeItemData* record) {
    // The old record is deleted first, so no caller may keep a pointer to it.
    delete tree->GetItemData(item);
    tree->SetItemData(item, record);
}

wxTreeItemId MainTree::findConnectionTreeItemUsingData(uint16_t connectionId) const {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree->GetFirstChild(tree->GetRootItem(), cookie); child.IsOk();
         child = tree->GetNextChild(tree->GetRootItem(), cookie)) {
        TreeItemData* record = recordOf(child);
        if (record && record->type == CONNECTION_TREE_ITEM &&
            static_cast<ConnectionTreeItemData*>(record)->connectionId == connectionId)
            return child;
    }
    return wxTreeItemId();
}

// Only the given server's direct children are searched, and both address and connection id must
// match.
wxTreeItemId MainTree::findDeviceItem(const wxTreeItemId& server, uint32_t address, uint16_t connectionId) const {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree->GetFirstChild(server, cookie); child.IsOk();
         child = tree->GetNextChild(server, cookie)) {
        TreeItemData* record = recordOf(child);
        if (!record || record->type != DEVICE_TREE_ITEM) continue;
        auto* device = static_cast<DeviceTreeItemData*>(record);
        if (device->address == address && device->connectionId == connectionId) return child;
    }
    return wxTreeItemId();
}

void MainTree::handleConnectionEvent(wxThreadEvent& event) {
    // Skip leaves the event to any further handlers.
    event.Skip();
    auto record = Bus::payloadOf<EVT_CONNECTION_STATE_CHANGE>(event);
    if (!record) return;
    // The model is updated before the tree, so the label, image and the gone and dropDevices flags
    // describe the new state.
    const ClientModel::ServerChange change = clientModel.applyConnection(*record);
    const wxTreeItemId root = tree->GetRootItem();
    wxTreeItemId node = findConnectionTreeItemUsingData(record->connectionId);
    if (node.IsOk()) {
        tree->SetItemText(node, change.label);
        replaceRecord(node, new ConnectionTreeItemData(*record));
        tree->SetItemImage(node, change.image);
    } else if (!change.gone && !behindSetUpFailure(*record)) {
        node = tree->AppendItem(root, change.label, change.image, -1, new ConnectionTreeItemData(*record));
    }
    // Once the server is connected, its failure row is no longer needed.
    if (record->state & ConnectionStateBits::connected)
        dropSetUpFailure(serverKey(record->host, record->port));
    tree->SortChildren(root);
    if (app->configReadBool(SettingDefaults::autoExpandTree) && (record->state & ConnectionStateBits::connected)) tree->Expand(root);
    // Removal comes after sorting and expanding: a gone server loses its row and the current row
    // passes to the root, while dropDevices empties the row but keeps it, leaving the server
    // current.
    if (node.IsOk() && change.gone)
        deleteRows(node, false, root);
    else if (node.IsOk() && change.dropDevices)
        deleteRows(node, true, node);
    tree->Refresh();
}

void MainTree::handleDeviceEvent(wxThreadEvent& event) {
    event.Skip();
    auto record = Bus::payloadOf<EVT_DEVICE_STATE_CHANGE>(event);
    if (!record) return;
    const wxTreeItemId server = findConnectionTreeItemUsingData(record->connectionId);
    // A device of a server with no row is ignored, and in that case the model is not updated
    // either.
    if (!server.IsOk()) return;
    const ClientModel::DeviceChange change = clientModel.applyDevice(*record);
    const wxTreeItemId node = findDeviceItem(server, record->address, record->connectionId);
    // A device row goes when the model reports it removed or when its state is gone; the current
    // row then passes to its server.
    if (change.kind == ClientModel::DeviceChange::Removed || (node.IsOk() && record->state == DeviceStateBits::gone)) {
        if (node.IsOk()) deleteRows(node, false, server);
    } else if (change.device && node.IsOk()) {
        tree->SetItemText(node, change.text);
        tree->SetItemBold(node, change.bold);
        replaceRecord(node, new DeviceTreeItemData(change.device->record, change.device->comPortName));
        tree->SortChildren(tree->GetItemParent(node));
    } else if (change.device) {
        // A new device row starts with an empty COM port name; handleComPortBound fills it in
        // later.
        const wxTreeItemId added = tree->AppendItem(server, change.text, change.image, -1,
                                                    new DeviceTreeItemData(change.device->record, wxString()));
        tree->SetItemBold(added, change.bold);
        tree->SortChildren(server);
        // Expanding only on the first device means later devices do not reopen a server the user
        // has collapsed.
        if (app->configReadBool(SettingDefaults::autoExpandTree) && tree->GetChildrenCount(server, true) == 1)
            tree->Expand(server);
    }
    tree->Refresh();
}

void MainTree::handleComPortBound(wxThreadEvent& event) {
    event.Skip();
    auto payload = Bus::payloadOf<EVT_COM_PORT_BOUND>(event);
    if (!payload) return;
    const wxTreeItemId server = findConnectionTreeItemUsingData(payload->connectionId);
    if (!server.IsOk()) return;
    const wxTreeItemId node = findDeviceItem(server, payload->address, payload->connectionId);
    wxString text;
    // The record and label change only when the row exists and the model accepts the port.
    if (!node.IsOk() || !clientModel.applyComPort(payload->address, payload->connectionId, payload->string, &text))
        return;
    // findDeviceItem only returns rows whose record is a device record.
    static_cast<DeviceTreeItemData*>(recordOf(node))->comPortName = payload->string;
    tree->SetItemText(node, text);
}

void MainTree::handleSetUpFailed(wxThreadEvent& event) {
    event.Skip();
    auto failure = Bus::payloadOf<EVT_SERVER_SETUP_FAILED>(event);
    if (!failure) return;
    const wxString server = serverKey(failure->host, failure->port);
    const wxString label = HostPortText::joinHostPort(HostPortText::bracketed(failure->host), failure->port) +
                           ": the TLS link was not set up here: " + failure->reason;
    const wxTreeItemId root = tree->GetRootItem();
    auto found = setUpFailures_.find(server);
    // A repeated failure for the same server rewrites its row's text instead of adding another
    // row.
    if (found != setUpFailures_.end() && found->second.IsOk()) {
        tree->SetItemText(found->second, label);
    } else {
        // The row carries no record, only the ServerOff image and text, so recordOf gives null for
        // it.
        setUpFailures_[server] = tree->AppendItem(root, label, TreeImage::ServerOff, -1, nullptr);
        tree->SortChildren(root);
        if (app->configReadBool(SettingDefaults::autoExpandTree)) tree->Expand(root);
    }
    tree->Refresh();
}

void MainTree::handleManualServerRemoved(wxThreadEvent& event) {
    event.Skip();
    if (auto removed = Bus::payloadOf<EVT_MANUAL_LOOKUP_REMOVE_SERVER>(event))
        dropSetUpFailure(serverKey(removed->host, removed->port));
}

// A new attempt at a server not set up here shows in its row (which a failure updates), not as a row of its own.
bool MainTree::behindSetUpFailure(const ConnectionEvent& record) const {
    // Only a server that is connecting but not yet connected counts as a new attempt.
    const bool connecting = (record.state & ConnectionStateBits::connecting) && !(record.state & ConnectionStateBits::connected);
    return connecting && setUpFailures_.count(serverKey(record.host, record.port)) > 0;
}

void MainTree::dropSetUpFailure(const wxString& server) {
    auto found = setUpFailures_.find(server);
    if (found == setUpFailures_.end()) return;
    const wxTreeItemId row = found->second;
    // The map entry is erased before the row is deleted, so no stale id stays in the map.
    setUpFailures_.erase(found);
    if (row.IsOk()) deleteRows(row, false, tree->GetRootItem());
}

wxTreeItemId MainTree::focusedOrRoot() const {
    const wxTreeItemId item = tree->GetFocusedItem();
    return item.IsOk() ? item : tree->GetRootItem();
}

void MainTree::selectForMenu(const wxTreeItemId& item) {
    // A row that is already selected is left as it is; in every case the row then becomes current.
    if (!tree->IsSelected(item)) tree->SelectItem(item);
    tree->SetFocusedItem(item);
}

wxPoint MainTree::menuPointOf(const wxTreeItemId& item) {
    tree->EnsureVisible(item);
    wxRect label;
    // When the label's rectangle cannot be found, the tree's top-left corner is used.
    if (!tree->GetBoundingRect(item, label, true)) return wxPoint(0, 0);
    // The point sits under the label, half a row height in from its left edge: a label at x 40, 20
    // high with its bottom at y 59, gives (50, 59).
    return wxPoint(label.GetLeft() + label.GetHeight() / 2, label.GetBottom());
}

void MainTree::handleTreeItemCollapsed(wxTreeEvent& event) {
    // Collapsing the root collapses every row beneath it, so reopening the root shows the servers
    // folded.
    if (event.GetItem() == tree->GetRootItem()) tree->CollapseAll();
}

void MainTree::handleTreeSelChanged(wxTreeEvent& event) {
    event.Skip();
    wxArrayTreeItemIds selected;
    tree->GetSelections(selected);
    // All selected rows must be of one type, and a row with no record counts as the root type; a
    // mix clears the whole selection.
    int firstType = -1;
    for (const wxTreeItemId item : selected) {
        TreeItemData* record = recordOf(item);
        const int type = record ? record->type : ROOT_TREE_ITEM;
        if (firstType < 0) {
            firstType = type;
        } else if (type != firstType) {
            tree->UnselectAll();
            return;
        }
    }
    const wxTreeItemId current = tree->GetFocusedItem();
    if (current.IsOk() && tree->IsSelected(current)) tree->EnsureVisible(current);
}

void MainTree::handleTreeFocus(wxFocusEvent& event) {
    event.Skip();
    // With no heir given, keepCurrentRow falls back to the first selected row or the root when the
    // tree gets focus without a current row.
    keepCurrentRow(wxTreeItemId());
}

bool MainTree::isWithin(const wxTreeItemId& item, const wxTreeItemId& node) const {
    // The walk goes up through the parents and starts at the item itself, so a row counts as
    // within itself.
    for (wxTreeItemId at = item; at.IsOk(); at = tree->GetItemParent(at))
        if (at == node) return true;
    return false;
}

void MainTree::deleteRows(const wxTreeItemId& node, bool childrenOnly, const wxTreeItemId& heir) {
    const wxTreeItemId current = tree->GetFocusedItem();
    // This is decided before deleting, while the ids are still valid; when only the children go,
    // the node itself stays current.
    const bool currentGoes = current.IsOk() && isWithin(current, node) && !(childrenOnly && current == node);
    if (childrenOnly)
        tree->DeleteChildren(node);
    else
        tree->Delete(node);
    if (currentGoes) keepCurrentRow(heir);
}

// A tree of several selectable rows does not choose a new current row itself when its current one is
// deleted, and without one the arrow keys only scroll.
void MainTree::keepCurrentRow(const wxTreeItemId& heir) {
    // Nothing changes while a current row exists.
    if (tree->GetFocusedItem().IsOk()) return;
    wxArrayTreeItemIds selected;
    // The heir comes first, then the first selected row, then the root.
    const wxTreeItemId row = heir.IsOk() ? heir : tree->GetSelections(selected) ? selected[0] : tree->GetRootItem();
    if (!row.IsOk()) return;
    tree->UnselectAll();
    tree->SelectItem(row);
}
