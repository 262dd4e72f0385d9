#include "DeviceEvent.h"

#include "XmlAttributeReader.h"
#include "XmlAttributeWriter.h"

void DeviceEvent::copyIn(const DeviceEvent& other) {
    vendor = other.vendor;
    product = other.product;
    idVendor = other.idVendor;
    idProduct = other.idProduct;
    address = other.address;
    connectionId = other.connectionId;
    state = other.state;
    serverSerial = other.serverSerial;
    serverName = other.serverName;
    serverInterfaceName = other.serverInterfaceName;
    deviceSerial = other.deviceSerial;
    connectionUUID = other.connectionUUID;
    boundConnectionUUID = other.boundConnectionUUID;
    boundConnectionIp = other.boundConnectionIp;
    boundConnectionIp6 = other.boundConnectionIp6;
    boundClientHostname = other.boundClientHostname;
    nickname = other.nickname;
    clientId = other.clientId;
    numConfigurations = other.numConfigurations;
    numInterfacesInFirstConfiguration = other.numInterfacesInFirstConfiguration;
    firstInterfaceClass = other.firstInterfaceClass;
    firstInterfaceSubClass = other.firstInterfaceSubClass;
    firstInterfaceProtocol = other.firstInterfaceProtocol;
    hideClientInfo = other.hideClientInfo;
}

tinyxml2::XMLElement* DeviceEvent::toXML(tinyxml2::XMLDocument& document) const {
    tinyxml2::XMLElement* element = document.NewElement("device");
    XmlAttributeWriter out(element);
    writeAttributes(out);
    return element;
}

void DeviceEvent::writeAttributes(XmlAttributeWriter& out) const {
    out.text("vendor", vendor);
    out.text("product", product);
    out.unsignedNumber("idVendor", idVendor);
    out.unsignedNumber("idProduct", idProduct);
    out.unsignedNumber("address", address);
    out.unsignedNumber("connectionId", connectionId);
    out.unsignedNumber("state", state);
    out.text("serverSerial", serverSerial);
    out.text("serverName", serverName);
    out.text("serverInterfaceName", serverInterfaceName);
    out.text("deviceSerial", deviceSerial);
    out.bytes("connectionUUID", connectionUUID.data(), connectionUUID.size());
    out.bytes("boundConnectionUUID", boundConnectionUUID.data(), boundConnectionUUID.size());
    out.bytes("boundConnectionIp", boundConnectionIp.data(), boundConnectionIp.size());
    out.bytes("boundConnectionIp6", boundConnectionIp6.data(), boundConnectionIp6.size());
    out.text("boundClientHostname", boundClientHostname);
    out.text("nickname", nickname);
    out.text("clientId", clientId);
    out.unsignedNumber("numConfigurations", numConfigurations);
    out.unsignedNumber("numInterfacesInFirstConfiguration", numInterfacesInFirstConfiguration);
    out.unsignedNumber("firstInterfaceClass", firstInterfaceClass);
    out.unsignedNumber("firstInterfaceSubClass", firstInterfaceSubClass);
    out.unsignedNumber("firstInterfaceProtocol", firstInterfaceProtocol);
    out.flag("hideClientInfo", hideClientInfo);
}

DeviceEvent DeviceEvent::fromXML(const tinyxml2::XMLElement* element) {
    const XmlAttributeReader in(element);
    DeviceEvent record;
    record.vendor = in.text("vendor");
    record.product = in.text("product");
    record.idVendor = in.number<uint16_t>("idVendor");
    record.idProduct = in.number<uint16_t>("idProduct");
    record.address = in.address("address");
    record.connectionId = in.number<uint16_t>("connectionId");
    record.state = in.number<uint8_t>("state");
    record.serverSerial = in.text("serverSerial");
    record.serverName = in.text("serverName");
    record.serverInterfaceName = in.text("serverInterfaceName");
    record.deviceSerial = in.text("deviceSerial");
    in.bytes("connectionUUID", record.connectionUUID.data(), record.connectionUUID.size());
    in.bytes("boundConnectionUUID", record.boundConnectionUUID.data(), record.boundConnectionUUID.size());
    in.bytes("boundConnectionIp", record.boundConnectionIp.data(), record.boundConnectionIp.size());
    in.bytes("boundConnectionIp6", record.boundConnectionIp6.data(), record.boundConnectionIp6.size());
    record.boundClientHostname = in.text("boundClientHostname");
    record.nickname = in.text("nickname");
    record.clientId = in.text("clientId");
    record.numConfigurations = in.number<uint8_t>("numConfigurations");
    record.numInterfacesInFirstConfiguration = in.number<uint8_t>("numInterfacesInFirstConfiguration");
    record.firstInterfaceClass = in.number<uint8_t>("firstInterfaceClass");
    record.firstInterfaceSubClass = in.number<uint8_t>("firstInterfaceSubClass");
    record.firstInterfaceProtocol = in.number<uint8_t>("firstInterfaceProtocol");
    record.hideClientInfo = in.flag("hideClientInfo");
    return record;
}
