#include "ConnectionEvent.h"

#include <cstring>

#include "XmlAttributeReader.h"
#include "XmlAttributeWriter.h"

namespace {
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
    copyBytes(this->uuid, uuid);
    copyBytes(this->transportId, transportId);
    copyBytes(this->nexlumeId, nexlumeId);
    copyBytes(this->nexlumePin, nexlumePin);
}

void ConnectionEvent::copyIn(const ConnectionEvent& other) {
    serverName = other.serverName;
    interfaceName = other.interfaceName;
    hostname = other.hostname;
    host = other.host;
    serverSerial = other.serverSerial;
    serverMajor = other.serverMajor;
    serverMinor = other.serverMinor;
    serverRevision = other.serverRevision;
    remoteAdmin = other.remoteAdmin;
    port = other.port;
    error = other.error;
    secure = other.secure;
    connectionId = other.connectionId;
    state = other.state;
    connectedTime = other.connectedTime;
    uuid = other.uuid;
    transportId = other.transportId;
    nexlumeAvailable = other.nexlumeAvailable;
    nexlumeEnabled = other.nexlumeEnabled;
    nexlumeId = other.nexlumeId;
    nexlumePin = other.nexlumePin;
    nexlumeAuthorized = other.nexlumeAuthorized;
}

tinyxml2::XMLElement* ConnectionEvent::toXML(tinyxml2::XMLDocument& document) const {
    tinyxml2::XMLElement* element = document.NewElement("connection");
    XmlAttributeWriter out(element);
    writeAttributes(out);
    return element;
}

void ConnectionEvent::writeAttributes(XmlAttributeWriter& out) const {
    out.unsignedNumber("connectionId", connectionId);
    out.flag("secure", secure);
    out.unsignedNumber("serverMajor", serverMajor);
    out.unsignedNumber("serverMinor", serverMinor);
    out.unsignedNumber("serverRevision", serverRevision);
    out.flag("remoteAdmin", remoteAdmin);
    out.text("serverName", serverName);
    out.text("interfaceName", interfaceName);
    out.text("hostname", hostname);
    out.text("serverSerial", serverSerial);
    out.signedNumber("state", state);
    out.dateTime("connectedTime", connectedTime);
    out.text("host", host);
    out.signedNumber("port", port);
    out.flag("error", error);
    out.bytes("uuid", uuid.data(), uuid.size());
    out.bytes("transportId", transportId.data(), transportId.size());
    out.flag("nexlumeEnabled", nexlumeEnabled);
    out.flag("nexlumeAvailable", nexlumeAvailable);
    out.bytes("nexlumeId", nexlumeId.data(), nexlumeId.size());
    out.bytes("nexlumePin", nexlumePin.data(), nexlumePin.size());
    out.unsignedNumber("nexlumeAuthorized", static_cast<uint32_t>(static_cast<int32_t>(nexlumeAuthorized)));
}

ConnectionEvent ConnectionEvent::fromXML(const tinyxml2::XMLElement* element) {
    const XmlAttributeReader in(element);
    ConnectionEvent record;
    record.connectionId = in.number<uint16_t>("connectionId");
    record.secure = in.flag("secure");
    record.serverMajor = in.number<uint8_t>("serverMajor");
    record.serverMinor = in.number<uint8_t>("serverMinor");
    record.serverRevision = in.number<uint8_t>("serverRevision");
    record.remoteAdmin = in.flag("remoteAdmin");
    record.serverName = in.text("serverName");
    record.interfaceName = in.text("interfaceName");
    record.hostname = in.text("hostname");
    record.serverSerial = in.text("serverSerial");
    record.state = in.number<int32_t>("state");
    record.connectedTime = in.dateTime("connectedTime");
    record.host = in.text("host");
    record.port = in.number<int32_t>("port");
    record.error = in.flag("error");
    in.bytes("uuid", record.uuid.data(), record.uuid.size());
    in.bytes("transportId", record.transportId.data(), record.transportId.size());
    record.nexlumeEnabled = in.flag("nexlumeEnabled");
    record.nexlumeAvailable = in.flag("nexlumeAvailable");
    in.bytes("nexlumeId", record.nexlumeId.data(), record.nexlumeId.size());
    in.bytes("nexlumePin", record.nexlumePin.data(), record.nexlumePin.size());
    record.nexlumeAuthorized = in.number<int8_t>("nexlumeAuthorized");
    return record;
}
