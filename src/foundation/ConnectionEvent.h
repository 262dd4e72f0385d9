// ConnectionEvent: the state of one server connection. Filled by the connection on every state change
// and posted as EVT_CONNECTION_STATE_CHANGE; the core keeps the latest copy of each; views and reports read it.
// A value record with fixed byte arrays and owned texts, no pointers: copies are independent and may
// travel to another thread. No locks.
#pragma once

#include <array>
#include <cstdint>

#include <tinyxml2.h>
#include <wx/object.h>
#include <wx/string.h>

#include "RecordFields.h"

class XmlAttributeWriter;

class ConnectionEvent : public wxObject {
public:
    ConnectionEvent() = default;
    // Every field. The byte pointers point at 16 (uuid, transportId, nexlumeId) and 4 (nexlumePin) bytes,
    // which are copied; a null pointer leaves that field zero.
    ConnectionEvent(uint16_t connectionId, bool secure, uint8_t serverMajor, uint8_t serverMinor,
                    uint8_t serverRevision, bool remoteAdmin, const wxString& serverName, const wxString& interfaceName,
                    const wxString& hostname, const wxString& serverSerial, int32_t state, int64_t connectedTime,
                    const wxString& host, int32_t port, bool error, const uint8_t* uuid, const uint8_t* transportId,
                    bool nexlumeAvailable, bool nexlumeEnabled, const uint8_t* nexlumeId, const uint8_t* nexlumePin,
                    int8_t nexlumeAuthorized);

    // A new element "connection" created in `document` and not attached to any node; the caller inserts
    // it (or deletes it with document.DeleteNode). Every attribute is always written.
    tinyxml2::XMLElement* toXML(tinyxml2::XMLDocument& document) const;
    // The attributes of that element, in its order, through `out` (into an element or a printer).
    void writeAttributes(XmlAttributeWriter& out) const;
    // The record that `element` describes, whatever the element's name. Missing or malformed values read
    // as 0, false, empty or all-zero bytes; a missing or malformed "connectedTime" reads as -1.
    // A null element gives that same all-default record.
    static ConnectionEvent fromXML(const tinyxml2::XMLElement* element);

    // The fields of the XML form, in attribute order (RecordFields.h).
    static constexpr auto fields() {
        using R = ConnectionEvent;
        return std::make_tuple(RecordFields::unsignedNumber("connectionId", &R::connectionId),
                               RecordFields::flag("secure", &R::secure),
                               RecordFields::unsignedNumber("serverMajor", &R::serverMajor),
                               RecordFields::unsignedNumber("serverMinor", &R::serverMinor),
                               RecordFields::unsignedNumber("serverRevision", &R::serverRevision),
                               RecordFields::flag("remoteAdmin", &R::remoteAdmin),
                               RecordFields::text("serverName", &R::serverName),
                               RecordFields::text("interfaceName", &R::interfaceName),
                               RecordFields::text("hostname", &R::hostname),
                               RecordFields::text("serverSerial", &R::serverSerial),
                               RecordFields::signedNumber("state", &R::state),
                               RecordFields::dateTime("connectedTime", &R::connectedTime),
                               RecordFields::text("host", &R::host),
                               RecordFields::signedNumber("port", &R::port),
                               RecordFields::flag("error", &R::error),
                               RecordFields::bytes("uuid", &R::uuid),
                               RecordFields::bytes("transportId", &R::transportId),
                               RecordFields::flag("nexlumeEnabled", &R::nexlumeEnabled),
                               RecordFields::flag("nexlumeAvailable", &R::nexlumeAvailable),
                               RecordFields::bytes("nexlumeId", &R::nexlumeId),
                               RecordFields::bytes("nexlumePin", &R::nexlumePin),
                               RecordFields::unsignedNumber("nexlumeAuthorized", &R::nexlumeAuthorized));
    }

    wxString serverName;                    // the server's name from its login answer
    wxString interfaceName;                 // the server's network interface that carries the connection
    wxString hostname;                      // the server machine's host name as the server reports it
    wxString host;                          // the host text the transport connected to
    wxString serverSerial;                  // the server's serial: the key that tells servers apart
    uint8_t serverMajor = 0;                // server version, first number
    uint8_t serverMinor = 0;                // server version, second number
    uint8_t serverRevision = 0;             // server version, third number
    bool remoteAdmin = false;               // the server permits remote administration
    int32_t port = 0;                       // the transport's remote port
    bool error = false;                     // the connection attempt ended in an error
    bool secure = false;                    // the transport is TLS
    uint16_t connectionId = 0;              // the connection manager's id (1 to 65535)
    int32_t state = 0;                      // -2 initial, 1 connected, 3 logged in, 4 connecting, 8 closed
    int64_t connectedTime = 0;              // epoch seconds of the connection's start; 0 never started, -1 no time
    std::array<uint8_t, 16> uuid{};         // the server's id of this connection (from the login answer)
    std::array<uint8_t, 16> transportId{};  // the id of the transport that carries the connection
    bool nexlumeAvailable = false;          // the server offers the rendezvous feature
    bool nexlumeEnabled = false;            // the rendezvous feature is switched on at the server
    std::array<uint8_t, 16> nexlumeId{};    // the server's rendezvous id
    std::array<uint8_t, 4> nexlumePin{};    // the server's rendezvous PIN
    int8_t nexlumeAuthorized = 0;           // authorisation state of the rendezvous listing, as reported
};
