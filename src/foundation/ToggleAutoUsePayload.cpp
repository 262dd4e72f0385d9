/*
 * Builds the auto-use toggle record from server and device fields and converts it to and from one
 * XML element line through the shared payload writer and reader, using the field list in the
 * header.
 */
#include "ToggleAutoUsePayload.h"

#include "PayloadXmlReader.h"
#include "PayloadXmlWriter.h"

// The parameters follow member order, product id before vendor id; swapping the two uint16_t
// arguments still compiles without a warning.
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

wxString ToggleAutoUsePayload::toXML(int eventId) const {
    return PayloadXmlWriter::lineWithEventId("ToggleAutoUsePayload", eventId, *this);
}

bool ToggleAutoUsePayload::loadFromXML(const wxString& xml) { return PayloadXmlReader::fill(xml, *this); }
