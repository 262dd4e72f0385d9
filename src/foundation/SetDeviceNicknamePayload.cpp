/*
 * Gives the nickname payload a constructor and an XML form, one element line. Writing and reading
 * both walk the field list from fields(), so address, connection, vendor and product ids, serial
 * and nickname come in that order.
 */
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

wxString SetDeviceNicknamePayload::toXML(int eventId) const {
    // The element is named SetDeviceNicknamePayload.
    return PayloadXmlWriter::lineWithEventId("SetDeviceNicknamePayload", eventId, *this);
}

bool SetDeviceNicknamePayload::loadFromXML(const wxString& xml) { return PayloadXmlReader::fill(xml, *this); }
