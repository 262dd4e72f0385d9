// The records attached to the main window's tree nodes: the root's (empty), a server's (a copy of its last
// ConnectionEvent) and a device's (a copy of its last DeviceEvent and its serial-port name). A server's and a
// device's record is that state record itself, as a base: its fields are the record's own, by the same names
// and types, and a new field of the state record is carried here without a further line. Plain data: the tree
// control owns each record and deletes it with its node; copies given to dialogs do not follow later changes.
// `type` tells the classes apart. Main thread only.
#pragma once

#include <cstdint>

#include <wx/treebase.h>

#include "foundation/ConnectionEvent.h"
#include "foundation/DeviceEvent.h"

enum TreeItemType : int32_t { ROOT_TREE_ITEM = 0, CONNECTION_TREE_ITEM = 1, DEVICE_TREE_ITEM = 2 };

class TreeItemData : public wxTreeItemData {
public:
    explicit TreeItemData(int32_t type) : type(type) {}
    int32_t type;
};

class RootTreeItemData : public TreeItemData {
public:
    RootTreeItemData() : TreeItemData(ROOT_TREE_ITEM) {}
};

class ConnectionTreeItemData : public TreeItemData, public ConnectionEvent {
public:
    // Every field of `event`, with a null tree item id.
    explicit ConnectionTreeItemData(const ConnectionEvent& event);
    // A copy with a null tree item id.
    ConnectionTreeItemData(const ConnectionTreeItemData& other);
    ConnectionTreeItemData& operator=(const ConnectionTreeItemData&) = delete;
    // Every field of `other` (not its tree item id); `type` stays CONNECTION_TREE_ITEM.
    void copyIn(const ConnectionTreeItemData& other);
    // The server's version as "major.minor.revision".
    wxString versionText() const;
};

class DeviceTreeItemData : public TreeItemData, public DeviceEvent {
public:
    // Every field of `event` and the serial-port name (empty when the device has none), with a null tree
    // item id.
    DeviceTreeItemData(const DeviceEvent& event, const wxString& comPortName);
    // A copy with a null tree item id.
    DeviceTreeItemData(const DeviceTreeItemData& other);
    DeviceTreeItemData& operator=(const DeviceTreeItemData&) = delete;
    // Every field of `other`, comPortName included; neither `type` nor the tree item id.
    void copyIn(const DeviceTreeItemData& other);

    wxString comPortName;  // the device's serial-port name; not part of the DeviceEvent
};
