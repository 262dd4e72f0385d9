/*
 * Builds a connection record from a server's details and converts it to and from a "connection"
 * XML element. The constructor copies scalars and strings into fields and the fixed-size byte
 * arrays from raw pointers. toXML and fromXML hand the record to XmlAttributeWriter and
 * XmlAttributeReader through their fields() calls.
 */
#include "ConnectionEvent.h"

#include <cstring>

#include "XmlAttributeReader.h"
#include "XmlAttributeWriter.h"

namespace {
// Copies exactly N bytes, the array's size, so the source must hold at least that many; a null
// source leaves the field at its default.
template <size_t N>
void copyBytes(std::array<uint8_t, N>& field, const uint8_t* source) {
    if (source) std::memcpy(field.data(), source, N);
}
}  // namespace

ConnectionEvent::ConnectionEvent(uint16_t connectionId, bool secure, uint8_t serverMajor, uint8_t serverMinor,
                                 uint8_t serverRevision, bool remoteAdmin, const wxString& serverName,
                                 const wxString& interfaceName, const wxString& hostname, const wxString& serverSerial,
                                 int32_t state, int64_t connectedTime, const wxString& host, int32_t port, bool error,
                                 const uint8_t* uuid, const uint8_t* transportId, bool nexlumeAvailable,
                                 bool nexlumeEnabled, const uint8_t* nexlumeId, const uint8_t* nexlumePin,
                                 int8_t nexlumeAuthorized)
    : serverName(serverName),
      interfaceName(interfaceName),
      hostname(hostname),
      host(host),
      serverSerial(serverSerial),
      serverMajor(serverMajor),
      serverMinor(serverMinor),
      serverRevision(serverRevision),
      remoteAdmin(remoteAdmin),
      port(port),
      error(error),
      secure(secure),
      connectionId(connectionId),
      state(state),
      connectedTime(connectedTime),
      nexlumeAvailable(nexlumeAvailable),
      nexlumeEnabled(nexlumeEnabled),
      nexlumeAuthorized(nexlumeAuthorized) {
    // this-> selects the member arrays, which the same-named pointer parameters hide inside the
    // body.
    copyBytes(this->uuid, uuid);
    copyBytes(this->transportId, transportId);
    copyBytes(this->nexlumeId, nexlumeId);
    copyBytes(this->nexlumePin, nexlumePin);
}

tinyxml2::XMLElement* ConnectionEvent::toXML(tinyxml2::XMLDocument& document) const {
    // The element belongs to `document` but is not attached to it; the caller must insert it.
    tinyxml2::XMLElement* element = document.NewElement("connection");
    XmlAttributeWriter out(element);
    writeAttributes(out);
    return element;
}

void ConnectionEvent::writeAttributes(XmlAttributeWriter& out) const { out.fields(*this); }

// A default-constructed record is filled, so any field the reader leaves unset keeps its default.
ConnectionEvent ConnectionEvent::fromXML(const tinyxml2::XMLElement* element) {
    ConnectionEvent record;
    XmlAttributeReader(element).fields(record);
    return record;
}
