// MainTree: the main window's tree of servers and devices. Loads the tree images, adds the root, keeps the
// ClientModel and turns each state event (EVT_CONNECTION_STATE_CHANGE, EVT_DEVICE_STATE_CHANGE,
// EVT_COM_PORT_BOUND) into the rows it changes; keeps a selection of one kind (servers or devices) and
// collapses everything when the root collapses. The keys always have a current row to move from, and it is
// in view: a selection change scrolls the current row into view (the tree's own key handling leaves a row
// below the last visible one out of sight), a current row that goes away (its device or server left) hands
// the selection to its parent, and the tree that gets the focus without a current row selects the root.
// A server whose link this side could not set up (EVT_SERVER_SETUP_FAILED: its TLS certificates cannot be
// used) has a row of its own under the root with the reason, without a record, until a link to it comes up
// or its manual entry is removed. Answers the other window parts' questions about rows: the records of the
// selected, focused or found nodes.
//
// Ownership: owned by GUIController; the tree control is a child of the main frame and is not owned. Its
// bus bindings go in unbind() (GUIController::shutdown(), before the frame is destroyed) or with it.
// Threading: main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <wx/treectrl.h>

#include "core/ClientModel.h"
#include "dialogs/TreeItemData.h"
#include "foundation/EventBus.h"

class Application;
class wxTreeCtrl;
class wxTreeEvent;

class MainTree : public wxEvtHandler {
public:
    // `app` and `tree` are not owned and outlive this object's bindings.
    MainTree(Application* app, wxTreeCtrl* tree);
    ~MainTree() override;

    // Removes the bus bindings; safe to call more than once.
    void unbind();

    wxTreeCtrl* control() const { return tree; }
    const ClientModel& model() const { return clientModel; }

    // Shows `text` after the root's label (a status line of the lookup).
    void showStatus(const wxString& text);

    // The server node of `connectionId` among the root's children, or an invalid item.
    wxTreeItemId findConnectionTreeItemUsingData(uint16_t connectionId) const;
    // The record of a node (null for an invalid item); owned by the tree.
    TreeItemData* recordOf(const wxTreeItemId& item) const;
    // The server record of `connectionId`, or null when no such server is shown; owned by the tree.
    const ConnectionTreeItemData* serverRecord(uint16_t connectionId) const;
    TreeItemData* focusedRecord() const;
    // Copies of the selected nodes' records of `type`, so that a modal prompt whose loop changes the tree
    // cannot leave them dangling.
    template <class Record>
    std::vector<Record> selectedRecords(int type) const;
    // Copies of the device records under every selected server, server by server.
    std::vector<DeviceTreeItemData> devicesOfSelectedServers() const;
    // The number of selected nodes.
    size_t selectionCount() const;

    // The node a keyboard menu opens for: the focused one, else the root.
    wxTreeItemId focusedOrRoot() const;
    // Selects `item` (keeping a selection that holds it) and focuses it, before its menu opens.
    void selectForMenu(const wxTreeItemId& item);
    // Where a menu opened from the keyboard for `item` appears: under the start of its label, in the
    // tree's coordinates (the item is scrolled into view first).
    wxPoint menuPointOf(const wxTreeItemId& item);

private:
    void loadTreeImages();
    void addTreeRoot();
    wxTreeItemId findDeviceItem(const wxTreeItemId& server, uint32_t address, uint16_t connectionId) const;
    void replaceRecord(const wxTreeItemId& item, TreeItemData* record);

    void handleConnectionEvent(wxThreadEvent& event);
    void handleDeviceEvent(wxThreadEvent& event);
    void handleComPortBound(wxThreadEvent& event);
    void handleSetUpFailed(wxThreadEvent& event);
    void handleManualServerRemoved(wxThreadEvent& event);
    // Deletes the set-up failure row of `server` ("host:port"), if any.
    void dropSetUpFailure(const wxString& server);
    // True for a connection that is only connecting to a server whose set-up failure row shows.
    bool behindSetUpFailure(const ConnectionEvent& record) const;
    void handleTreeItemCollapsed(wxTreeEvent& event);
    void handleTreeSelChanged(wxTreeEvent& event);
    void handleTreeFocus(wxFocusEvent& event);
    // True when `item` is `node` or lies under it.
    bool isWithin(const wxTreeItemId& item, const wxTreeItemId& node) const;
    // Deletes `node` (or only its children) and, when the current row went with it, selects `heir`.
    void deleteRows(const wxTreeItemId& node, bool childrenOnly, const wxTreeItemId& heir);
    // Selects `heir` (the root when invalid) as the only current row when the tree has none.
    void keepCurrentRow(const wxTreeItemId& heir);

    Application* app;
    wxTreeCtrl* tree;
    ClientModel clientModel;
    std::map<wxString, wxTreeItemId> setUpFailures_;  // the rows of servers not set up here, by "host:port"
    Bus::Subscriptions subscriptions_;  // last: unbinds first
};

template <class Record>
std::vector<Record> MainTree::selectedRecords(int type) const {
    std::vector<Record> records;
    wxArrayTreeItemIds selected;
    tree->GetSelections(selected);
    for (const wxTreeItemId item : selected) {
        TreeItemData* record = recordOf(item);
        if (record && record->type == type) records.push_back(Record(*static_cast<Record*>(record)));
    }
    return records;
}
