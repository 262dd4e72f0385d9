#include "ToggleAutoUsePayload.h"

#include "PayloadXmlReader.h"
#include "PayloadXmlWriter.h"

ToggleAutoUsePayload::ToggleAutoUsePayload(const wxString& serverSerial, const wxString& serverName,
                                           const wxString& serverInterfaceName, uint16_t idProduct, uint16_t idVendor,
                                           uint32_t address, uint16_t connectionId, uint8_t state)
    : serverSerial(serverSerial),
      serverName(serverName),
      serverInterfaceName(serverInterfaceName),
      idProduct(idProduct),
      idVendor(idVendor),
      address(address),
      connectionId(connectionId),
      state(state) {}

void ToggleAutoUsePayload::copyIn(const ToggleAutoUsePayload& other) {
    serverSerial = other.serverSerial;
    serverName = other.serverName;
    serverInterfaceName = other.serverInterfaceName;
    idProduct = other.idProduct;
    idVendor = other.idVendor;
    address = other.address;
    connectionId = other.connectionId;
    state = other.state;
}

wxString ToggleAutoUsePayload::toXML(int eventId) const {
    PayloadXmlWriter writer("ToggleAutoUsePayload");
    writer.signedNumber("eventId", eventId);
    writer.text("serverSerial", serverSerial);
    writer.text("serverName", serverName);
    writer.text("serverInterfaceName", serverInterfaceName);
    writer.unsignedNumber("idProduct", idProduct);
    writer.unsignedNumber("idVendor", idVendor);
    writer.unsignedNumber("address", address);
    writer.unsignedNumber("connectionId", connectionId);
    writer.unsignedNumber("state", state);
    return writer.finish();
}

bool ToggleAutoUsePayload::loadFromXML(const wxString& xml) {
    PayloadXmlReader reader;
    if (!reader.load(xml)) return false;
    const XmlAttributeReader attributes = reader.attributes();
    serverSerial = attributes.text("serverSerial");
    serverName = attributes.text("serverName");
    serverInterfaceName = attributes.text("serverInterfaceName");
    idProduct = attributes.number<uint16_t>("idProduct");
    idVendor = attributes.number<uint16_t>("idVendor");
    address = attributes.address("address");
    connectionId = attributes.number<uint16_t>("connectionId");
    state = attributes.number<uint8_t>("state");
    return true;
}
