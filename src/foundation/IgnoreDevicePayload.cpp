/*
 * Carries an ignore-device request as one XML line and back: both directions hand the record to
 * the generic writer and reader, which walk its fields() list, so a field added there is written
 * and read alike.
 */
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

wxString IgnoreDevicePayload::toXML(int eventId) const {
    return PayloadXmlWriter::lineWithEventId("IgnoreDevicePayload", eventId, *this);
}

bool IgnoreDevicePayload::loadFromXML(const wxString& xml) { return PayloadXmlReader::fill(xml, *this); }
