#include "dialogs/TreeItemData.h"

ConnectionTreeItemData::ConnectionTreeItemData(const ConnectionEvent& e) : TreeItemData(CONNECTION_TREE_ITEM) {
    serverSerial = e.serverSerial;
    serverName = e.serverName;
    hostname = e.hostname;
    host = e.host;
    interfaceName = e.interfaceName;
    port = e.port;
    serverMajor = e.serverMajor;
    serverMinor = e.serverMinor;
    serverRevision = e.serverRevision;
    error = e.error;
    secure = e.secure;
    remoteAdmin = e.remoteAdmin;
    connectionId = e.connectionId;
    state = e.state;
    connectedTime = e.connectedTime;
    uuid = e.uuid;
    transportId = e.transportId;
    nexlumeAvailable = e.nexlumeAvailable;
    nexlumeEnabled = e.nexlumeEnabled;
    nexlumeId = e.nexlumeId;
    nexlumePin = e.nexlumePin;
    nexlumeAuthorized = static_cast<uint8_t>(e.nexlumeAuthorized);
}

wxString ConnectionTreeItemData::versionText() const {
    return wxString::Format("%u.%u.%u", serverMajor, serverMinor, serverRevision);
}

ConnectionTreeItemData::ConnectionTreeItemData(const ConnectionTreeItemData& other)
    : TreeItemData(CONNECTION_TREE_ITEM) {
    copyIn(other);
}

void ConnectionTreeItemData::copyIn(const ConnectionTreeItemData& o) {
    serverSerial = o.serverSerial;
    serverName = o.serverName;
    hostname = o.hostname;
    host = o.host;
    interfaceName = o.interfaceName;
    port = o.port;
    serverMajor = o.serverMajor;
    serverMinor = o.serverMinor;
    serverRevision = o.serverRevision;
    error = o.error;
    secure = o.secure;
    remoteAdmin = o.remoteAdmin;
    connectionId = o.connectionId;
    state = o.state;
    connectedTime = o.connectedTime;
    uuid = o.uuid;
    transportId = o.transportId;
    nexlumeAvailable = o.nexlumeAvailable;
    nexlumeEnabled = o.nexlumeEnabled;
    nexlumeId = o.nexlumeId;
    nexlumePin = o.nexlumePin;
    nexlumeAuthorized = o.nexlumeAuthorized;
    type = CONNECTION_TREE_ITEM;
}

DeviceTreeItemData::DeviceTreeItemData(const DeviceEvent& e, const wxString& comPort) : TreeItemData(DEVICE_TREE_ITEM) {
    vendor = e.vendor;
    product = e.product;
    idVendor = e.idVendor;
    idProduct = e.idProduct;
    address = e.address;
    connectionId = e.connectionId;
    state = e.state;
    connectionUUID = e.connectionUUID;
    boundConnectionUUID = e.boundConnectionUUID;
    boundConnectionIp = e.boundConnectionIp;
    boundConnectionIp6 = e.boundConnectionIp6;
    boundClientHostname = e.boundClientHostname;
    serverSerial = e.serverSerial;
    serverName = e.serverName;
    serverInterfaceName = e.serverInterfaceName;
    deviceSerial = e.deviceSerial;
    nickname = e.nickname;
    clientId = e.clientId;
    numConfigurations = e.numConfigurations;
    numInterfacesInFirstConfiguration = e.numInterfacesInFirstConfiguration;
    firstInterfaceClass = e.firstInterfaceClass;
    firstInterfaceSubClass = e.firstInterfaceSubClass;
    firstInterfaceProtocol = e.firstInterfaceProtocol;
    hideClientInfo = e.hideClientInfo;
    comPortName = comPort;
}

DeviceTreeItemData::DeviceTreeItemData(const DeviceTreeItemData& other) : TreeItemData(DEVICE_TREE_ITEM) {
    copyIn(other);
}

void DeviceTreeItemData::copyIn(const DeviceTreeItemData& o) {
    vendor = o.vendor;
    product = o.product;
    idVendor = o.idVendor;
    idProduct = o.idProduct;
    address = o.address;
    connectionId = o.connectionId;
    state = o.state;
    connectionUUID = o.connectionUUID;
    boundConnectionUUID = o.boundConnectionUUID;
    boundConnectionIp = o.boundConnectionIp;
    boundConnectionIp6 = o.boundConnectionIp6;
    boundClientHostname = o.boundClientHostname;
    serverSerial = o.serverSerial;
    serverName = o.serverName;
    serverInterfaceName = o.serverInterfaceName;
    deviceSerial = o.deviceSerial;
    nickname = o.nickname;
    clientId = o.clientId;
    numConfigurations = o.numConfigurations;
    numInterfacesInFirstConfiguration = o.numInterfacesInFirstConfiguration;
    firstInterfaceClass = o.firstInterfaceClass;
    firstInterfaceSubClass = o.firstInterfaceSubClass;
    firstInterfaceProtocol = o.firstInterfaceProtocol;
    hideClientInfo = o.hideClientInfo;
    comPortName = o.comPortName;
}

DeviceEvent DeviceTreeItemData::toEvent() const {
    DeviceEvent e;
    e.vendor = vendor;
    e.product = product;
    e.idVendor = idVendor;
    e.idProduct = idProduct;
    e.address = address;
    e.connectionId = connectionId;
    e.state = state;
    e.connectionUUID = connectionUUID;
    e.boundConnectionUUID = boundConnectionUUID;
    e.boundConnectionIp = boundConnectionIp;
    e.boundConnectionIp6 = boundConnectionIp6;
    e.boundClientHostname = boundClientHostname;
    e.serverSerial = serverSerial;
    e.serverName = serverName;
    e.serverInterfaceName = serverInterfaceName;
    e.deviceSerial = deviceSerial;
    e.nickname = nickname;
    e.clientId = clientId;
    e.numConfigurations = numConfigurations;
    e.numInterfacesInFirstConfiguration = numInterfacesInFirstConfiguration;
    e.firstInterfaceClass = firstInterfaceClass;
    e.firstInterfaceSubClass = firstInterfaceSubClass;
    e.firstInterfaceProtocol = firstInterfaceProtocol;
    e.hideClientInfo = hideClientInfo;
    return e;
}
