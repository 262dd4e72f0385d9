#include "SetDeviceNicknamePayload.h"

#include "PayloadXmlReader.h"
#include "PayloadXmlWriter.h"

SetDeviceNicknamePayload::SetDeviceNicknamePayload(uint32_t address, uint16_t connectionId, uint16_t idVendor,
                                                   uint16_t idProduct, const wxString& deviceSerial,
                                                   const wxString& nickname)
    : address(address),
      connectionId(connectionId),
      idVendor(idVendor),
      idProduct(idProduct),
      deviceSerial(deviceSerial),
      nickname(nickname) {}

SetDeviceNicknamePayload::SetDeviceNicknamePayload(const SetDeviceNicknamePayload& other) : wxObject() {
    copyIn(other);
}

SetDeviceNicknamePayload& SetDeviceNicknamePayload::operator=(const SetDeviceNicknamePayload& other) {
    copyIn(other);
    return *this;
}

void SetDeviceNicknamePayload::copyIn(const SetDeviceNicknamePayload& other) {
    address = other.address;
    connectionId = other.connectionId;
    idVendor = other.idVendor;
    idProduct = other.idProduct;
    deviceSerial = other.deviceSerial;
    nickname = other.nickname;
}

wxString SetDeviceNicknamePayload::toXML(int eventId) const {
    PayloadXmlWriter writer("SetDeviceNicknamePayload");
    writer.signedNumber("eventId", eventId);
    writer.unsignedNumber("address", address);
    writer.unsignedNumber("connectionId", connectionId);
    writer.unsignedNumber("idVendor", idVendor);
    writer.unsignedNumber("idProduct", idProduct);
    writer.text("deviceSerial", deviceSerial);
    writer.text("nickname", nickname);
    return writer.finish();
}

bool SetDeviceNicknamePayload::loadFromXML(const wxString& xml) {
    PayloadXmlReader reader;
    if (!reader.load(xml)) return false;
    const XmlAttributeReader attributes = reader.attributes();
    address = attributes.address("address");
    connectionId = attributes.number<uint16_t>("connectionId");
    idVendor = attributes.number<uint16_t>("idVendor");
    idProduct = attributes.number<uint16_t>("idProduct");
    deviceSerial = attributes.text("deviceSerial");
    nickname = attributes.text("nickname");
    return true;
}
