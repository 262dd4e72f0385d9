// The records attached to the main window's tree nodes: the root's (empty), a server's (a copy of its last
// ConnectionEvent) and a device's (a copy of its last DeviceEvent and its serial-port name). Plain data:
// the tree control owns each record and deletes it with its node; copies given to dialogs do not follow
// later changes. `type` tells the classes apart. Main thread only.
#pragma once

#include <array>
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

class ConnectionTreeItemData : public TreeItemData {
public:
    explicit ConnectionTreeItemData(const ConnectionEvent& event);
    // A copy with a null tree item id.
    ConnectionTreeItemData(const ConnectionTreeItemData& other);
    ConnectionTreeItemData& operator=(const ConnectionTreeItemData&) = delete;
    // Every field of `other` (not its tree item id); `type` stays CONNECTION_TREE_ITEM.
    void copyIn(const ConnectionTreeItemData& other);
    // The server's version as "major.minor.revision".
    wxString versionText() const;

    wxString serverSerial;
    wxString serverName;
    wxString hostname;
    wxString host;
    wxString interfaceName;
    int port = 0;
    uint8_t serverMajor = 0;
    uint8_t serverMinor = 0;
    uint8_t serverRevision = 0;
    bool error = false;
    bool secure = false;
    bool remoteAdmin = false;
    uint16_t connectionId = 0;
    int state = 0;
    int64_t connectedTime = 0;
    std::array<uint8_t, 16> uuid{};
    std::array<uint8_t, 16> transportId{};
    bool nexlumeAvailable = false;
    bool nexlumeEnabled = false;
    std::array<uint8_t, 16> nexlumeId{};
    std::array<uint8_t, 4> nexlumePin{};
    uint8_t nexlumeAuthorized = 0;
};

class DeviceTreeItemData : public TreeItemData {
public:
    DeviceTreeItemData(const DeviceEvent& event, const wxString& comPortName);
    // A copy with a null tree item id.
    DeviceTreeItemData(const DeviceTreeItemData& other);
    DeviceTreeItemData& operator=(const DeviceTreeItemData&) = delete;
    // Every field of `other`, comPortName included; neither `type` nor the tree item id.
    void copyIn(const DeviceTreeItemData& other);
    // The record as a DeviceEvent (without the port name), for the shared rules.
    DeviceEvent toEvent() const;

    wxString vendor;
    wxString product;
    uint16_t idVendor = 0;
    uint16_t idProduct = 0;
    uint32_t address = 0;
    uint16_t connectionId = 0;
    uint8_t state = 0;
    std::array<uint8_t, 16> connectionUUID{};
    std::array<uint8_t, 16> boundConnectionUUID{};
    std::array<uint8_t, 4> boundConnectionIp{};
    std::array<uint8_t, 16> boundConnectionIp6{};
    wxString boundClientHostname;
    wxString serverSerial;
    wxString serverName;
    wxString serverInterfaceName;
    wxString deviceSerial;
    wxString nickname;
    wxString clientId;
    uint8_t numConfigurations = 0;
    uint8_t numInterfacesInFirstConfiguration = 0;
    uint8_t firstInterfaceClass = 0;
    uint8_t firstInterfaceSubClass = 0;
    uint8_t firstInterfaceProtocol = 0;
    bool hideClientInfo = false;
    wxString comPortName;
};
