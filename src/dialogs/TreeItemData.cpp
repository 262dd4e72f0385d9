/*
 * Builds the tree-node records by copying the state-record base, while `type` is set by each class
 * rather than copied.
 */
#include "dialogs/TreeItemData.h"

ConnectionTreeItemData::ConnectionTreeItemData(const ConnectionEvent& event)
    : TreeItemData(CONNECTION_TREE_ITEM), ConnectionEvent(event) {}

ConnectionTreeItemData::ConnectionTreeItemData(const ConnectionTreeItemData& other)
    : TreeItemData(CONNECTION_TREE_ITEM), ConnectionEvent(other) {}

void ConnectionTreeItemData::copyIn(const ConnectionTreeItemData& other) {
    // This assigns only the ConnectionEvent base; the TreeItemData part, wxTreeItemData included,
    // is left as it was.
    static_cast<ConnectionEvent&>(*this) = other;
    type = CONNECTION_TREE_ITEM;
}

wxString ConnectionTreeItemData::versionText() const {
    return wxString::Format("%u.%u.%u", serverMajor, serverMinor, serverRevision);
}

DeviceTreeItemData::DeviceTreeItemData(const DeviceEvent& event, const wxString& comPortName)
    : TreeItemData(DEVICE_TREE_ITEM), DeviceEvent(event), comPortName(comPortName) {}

DeviceTreeItemData::DeviceTreeItemData(const DeviceTreeItemData& other) : TreeItemData(DEVICE_TREE_ITEM) {
    // The copy goes through copyIn, so the fields copied by a copy and by copyIn cannot differ.
    copyIn(other);
}

void DeviceTreeItemData::copyIn(const DeviceTreeItemData& other) {
    static_cast<DeviceEvent&>(*this) = other;
    comPortName = other.comPortName;
}
