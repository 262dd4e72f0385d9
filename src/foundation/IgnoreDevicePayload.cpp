#include "IgnoreDevicePayload.h"

#include "PayloadXmlReader.h"
#include "PayloadXmlWriter.h"

IgnoreDevicePayload::IgnoreDevicePayload(uint16_t idVendor, uint16_t idProduct, uint16_t connectionId,
                                         const wxString& deviceSerial, bool qualifyBySerial)
    : idVendor(idVendor),
      idProduct(idProduct),
      connectionId(connectionId),
      deviceSerial(deviceSerial),
      qualifyBySerial(qualifyBySerial) {}

void IgnoreDevicePayload::copyIn(const IgnoreDevicePayload& other) {
    idVendor = other.idVendor;
    idProduct = other.idProduct;
    connectionId = other.connectionId;
    deviceSerial = other.deviceSerial;
    qualifyBySerial = other.qualifyBySerial;
}

wxString IgnoreDevicePayload::toXML(int eventId) const {
    PayloadXmlWriter writer("IgnoreDevicePayload");
    writer.signedNumber("eventId", eventId);
    writer.unsignedNumber("idVendor", idVendor);
    writer.unsignedNumber("idProduct", idProduct);
    writer.unsignedNumber("connectionId", connectionId);
    writer.text("deviceSerial", deviceSerial);
    writer.flag("qualifyBySerial", qualifyBySerial);
    return writer.finish();
}

bool IgnoreDevicePayload::loadFromXML(const wxString& xml) {
    PayloadXmlReader reader;
    if (!reader.load(xml)) return false;
    const XmlAttributeReader attributes = reader.attributes();
    idVendor = attributes.number<uint16_t>("idVendor");
    idProduct = attributes.number<uint16_t>("idProduct");
    connectionId = attributes.number<uint16_t>("connectionId");
    deviceSerial = attributes.text("deviceSerial");
    qualifyBySerial = attributes.flag("qualifyBySerial");
    return true;
}
