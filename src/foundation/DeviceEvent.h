// DeviceEvent: the state of one USB device that a server shares. Filled field by field by the protocol
// handler from each device record the server sends and posted as EVT_DEVICE_STATE_CHANGE (state 0: the device is gone);
// the core keeps the latest copy of each; views, reports and the command interface read it.
// A value record with fixed byte arrays and owned texts, no pointers: copies are independent and may
// travel to another thread. No locks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <tinyxml2.h>
#include <wx/object.h>
#include <wx/string.h>

#include "RecordFields.h"

class XmlAttributeWriter;

// The most devices the program keeps of one server; the records of further devices are dropped.
constexpr size_t maxDevicesPerServer = 4096;

class DeviceEvent : public wxObject {
public:
    DeviceEvent() = default;

    // A new element "device" created in `document` and not attached to any node; the caller inserts it
    // (or deletes it with document.DeleteNode). Every attribute is always written.
    tinyxml2::XMLElement* toXML(tinyxml2::XMLDocument& document) const;
    // The attributes of that element, in its order, through `out` (into an element or a printer).
    void writeAttributes(XmlAttributeWriter& out) const;
    // The record that `element` describes, whatever the element's name. Missing or malformed values read
    // as 0, false, empty or all-zero bytes. A null element gives the all-default record.
    static DeviceEvent fromXML(const tinyxml2::XMLElement* element);

    // The fields of the XML form, in attribute order (RecordFields.h).
    static constexpr auto fields() {
        using R = DeviceEvent;
        return std::make_tuple(RecordFields::text("vendor", &R::vendor),
                               RecordFields::text("product", &R::product),
                               RecordFields::unsignedNumber("idVendor", &R::idVendor),
                               RecordFields::unsignedNumber("idProduct", &R::idProduct),
                               RecordFields::address("address", &R::address),
                               RecordFields::unsignedNumber("connectionId", &R::connectionId),
                               RecordFields::unsignedNumber("state", &R::state),
                               RecordFields::text("serverSerial", &R::serverSerial),
                               RecordFields::text("serverName", &R::serverName),
                               RecordFields::text("serverInterfaceName", &R::serverInterfaceName),
                               RecordFields::text("deviceSerial", &R::deviceSerial),
                               RecordFields::bytes("connectionUUID", &R::connectionUUID),
                               RecordFields::bytes("boundConnectionUUID", &R::boundConnectionUUID),
                               RecordFields::bytes("boundConnectionIp", &R::boundConnectionIp),
                               RecordFields::bytes("boundConnectionIp6", &R::boundConnectionIp6),
                               RecordFields::text("boundClientHostname", &R::boundClientHostname),
                               RecordFields::text("nickname", &R::nickname),
                               RecordFields::text("clientId", &R::clientId),
                               RecordFields::unsignedNumber("numConfigurations", &R::numConfigurations),
                               RecordFields::unsignedNumber("numInterfacesInFirstConfiguration", &R::numInterfacesInFirstConfiguration),
                               RecordFields::unsignedNumber("firstInterfaceClass", &R::firstInterfaceClass),
                               RecordFields::unsignedNumber("firstInterfaceSubClass", &R::firstInterfaceSubClass),
                               RecordFields::unsignedNumber("firstInterfaceProtocol", &R::firstInterfaceProtocol),
                               RecordFields::flag("hideClientInfo", &R::hideClientInfo));
    }

    wxString vendor;                                // the device's vendor text
    wxString product;                               // the device's product text
    uint16_t idVendor = 0;                          // USB vendor id
    uint16_t idProduct = 0;                         // USB product id
    uint32_t address = 0;                           // the server's address of the device
    uint16_t connectionId = 0;                      // the connection (server) that shares the device
    uint8_t state = 0;                              // 0 gone; bit 0 shared, bit 1 used by some client
    wxString serverSerial;                          // serial of the sharing server
    wxString serverName;                            // name of the sharing server
    wxString serverInterfaceName;                   // interface name of the sharing server
    wxString deviceSerial;                          // the device's USB serial number text
    std::array<uint8_t, 16> connectionUUID{};       // this client's connection to the sharing server
    std::array<uint8_t, 16> boundConnectionUUID{};  // the connection the server bound the device to
    std::array<uint8_t, 4> boundConnectionIp{};     // IPv4 address of the client that uses the device
    std::array<uint8_t, 16> boundConnectionIp6{};   // IPv6 address of the client that uses the device
    wxString boundClientHostname;                   // host name of the client that uses the device
    wxString nickname;                              // the device's nickname kept by the server
    wxString clientId;                              // the client id of the device's user
    uint8_t numConfigurations = 0;                  // number of USB configurations
    uint8_t numInterfacesInFirstConfiguration = 0;  // interfaces of the first configuration
    uint8_t firstInterfaceClass = 0;                // class code of the first interface
    uint8_t firstInterfaceSubClass = 0;             // subclass code of the first interface
    uint8_t firstInterfaceProtocol = 0;             // protocol code of the first interface
    bool hideClientInfo = false;                    // the server hides who uses the device
};
