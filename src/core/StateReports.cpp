/*
 * Builds the four reports from the mirror while holding its lock. The XML document is printed
 * element by element into a buffer sized up front. The text tree and the labelled server and
 * device lines are formatted directly. Each report uses one AutoUseLevels object; selectServer()
 * is called for a server before its devices' levels are asked for. Server-supplied strings in the
 * text reports pass through printable().
 */
#include "core/StateReports.h"

#include <arpa/inet.h>

#include <ctime>

#include "foundation/Application.h"
#include "core/AutoUseLevels.h"
#include "core/StateMirror.h"
#include "core/UsageHost.h"
#include "foundation/Base58.h"
#include "foundation/StateBits.h"
#include "foundation/StringXmlPrinter.h"
#include "foundation/XmlAttributeWriter.h"

namespace {

// About the XML length of one server's and one device's record with texts of usual length.
constexpr size_t kServerBytes = 900;
constexpr size_t kDeviceBytes = 700;

// Control characters would let a server-supplied text start a new report line.
wxString printable(const wxString& text) {
    wxString result;
    result.reserve(text.length());
    // Each character below 0x20, and DEL, becomes one space, so the length is unchanged and the
    // reserve above is exact.
    for (wxUniChar c : text) result += (c.GetValue() < 0x20 || c.GetValue() == 0x7F) ? wxUniChar(' ') : c;
    return result;
}

wxString deviceAddressText(const ConnectionEvent& server, const DeviceEvent& device) {
    // With a hostname the address reads host.address, with the hostname cut to 255 characters; for
    // example, host srv and address 3 give srv.3.
    if (!server.hostname.empty())
        return wxString::Format("%s.%u", printable(server.hostname.Left(255)), device.address);
    // Without a hostname, the connection id fills the upper 32 bits and the address the lower; for
    // example, id 2 and address 5 give 8589934597.
    unsigned long long combined = (static_cast<unsigned long long>(device.connectionId) << 32) | device.address;
    return wxString::Format("%llu", combined);
}

wxString clientIpText(const DeviceEvent& device) {
    char text[INET6_ADDRSTRLEN] = "";
    bool hasIpv4 = false;
    // Any nonzero byte in the IPv4 field selects IPv4; otherwise the IPv6 field is printed.
    for (uint8_t byte : device.boundConnectionIp) hasIpv4 = hasIpv4 || byte != 0;
    if (hasIpv4)
        inet_ntop(AF_INET, device.boundConnectionIp.data(), text, sizeof text);
    else
        inet_ntop(AF_INET6, device.boundConnectionIp6.data(), text, sizeof text);
    return text;
}

wxString inUseText(const ConnectionEvent&, const DeviceEvent& device) {
    // No client id means the device is free, so there is no in-use note.
    if (device.clientId.empty()) return wxString();
    // Tested before hideClientInfo, so this client sees its own use even when client info is
    // hidden.
    if (UsageHost::usedByThisClient(device)) return "(In-use by you)";
    if (device.hideClientInfo) return "(In-use by someone)";
    return "(In-use by:" + printable(device.clientId) + wxString::Format(" at %s)", clientIpText(device));
}

wxString stateText(const ConnectionEvent& server) {
    // Any state other than connecting or connected is shown as Logged in.
    wxString text = server.state == ConnectionStateBits::connecting  ? "Connecting"
                    : server.state == ConnectionStateBits::connected ? "Connected"
                                                                     : "Logged in";
    return text + (server.error ? " (error)" : "");
}

wxString nexlumeLine(const ConnectionEvent& server) {
    if (!server.nexlumeAvailable) return "NEXLUME: not available\n";
    if (!server.nexlumeEnabled) return "NEXLUME: not enabled\n";
    return wxString::Format("NEXLUME: %s-%s", Base58::encode(server.nexlumeId.data(), server.nexlumeId.size()),
                            Base58::encode(server.nexlumePin.data(), server.nexlumePin.size()));
}
}  // namespace

wxString StateReports::stateAsXML() {
    // Built once as UTF-8 and converted, so both XML forms carry the same text.
    const std::string text = stateAsUtf8XML();
    return wxString::FromUTF8(text.data(), text.size());
}

// Printed element by element into one buffer, without building a document first: the same text as
// printing the document of the records' toXML elements with "ip", "comPortName" and "autoUse" added.
std::string StateReports::stateAsUtf8XML() {
    auto guard = mirror_.lock();
    size_t devices = 0;
    // Counts all devices first to size the buffer; for example, 2 servers with 5 devices reserve
    // 64 + 1800 + 3500 = 5364 bytes.
    for (auto& entry : mirror_.entries()) devices += entry.second->devices.size();
    // Room for the usual sizes of the records (the text grows past that when a server sends long texts).
    StringXmlPrinter printer(64 + mirror_.entries().size() * kServerBytes + devices * kDeviceBytes);
    XmlAttributeWriter attributes(&printer);
    AutoUseLevels autoUse(app_);
    printer.OpenElement("state");
    for (auto& entry : mirror_.entries()) {
        const ConnectionState& state = *entry.second;
        printer.OpenElement("server");
        printer.OpenElement("connection");
        state.connection.writeAttributes(attributes);
        // The ip attribute comes from the application by connection id, after the record's own
        // attributes.
        printer.PushAttribute("ip", app_.getConnectionIpAsString(entry.first).utf8_str().data());
        printer.CloseElement();
        // Selected before the device loop so levelOf() answers for this server's devices.
        autoUse.selectServer(state.connection);
        for (const DeviceEvent& device : state.devices) {
            printer.OpenElement("device");
            device.writeAttributes(attributes);
            auto port = state.comPorts.find(device.address);
            if (port != state.comPorts.end()) printer.PushAttribute("comPortName", port->second.utf8_str().data());
            const char* level = autoUse.levelOf(device);
            // A null level is written as not-set, so every device element carries autoUse.
            printer.PushAttribute("autoUse", level ? level : "not-set");
            printer.CloseElement();
        }
        printer.CloseElement();
    }
    printer.CloseElement();
    return printer.take();
}

wxString StateReports::stateAsString() {
    auto guard = mirror_.lock();
    wxString text;
    AutoUseLevels autoUse(app_);
    for (auto& entry : mirror_.entries()) {
        const ConnectionState& state = *entry.second;
        const ConnectionEvent& server = state.connection;
        autoUse.selectServer(server);
        // The hostname is shown in place of host when there is one; a trailing * marks a server
        // whose auto-use rule is on.
        text += wxString::Format("%s (%s:%d) %s\n", printable(server.serverName),
                                 printable(server.hostname.empty() ? server.host : server.hostname), server.port,
                                 autoUse.serverRuleOn() ? "*" : "");
        for (const DeviceEvent& device : state.devices) {
            auto port = state.comPorts.find(device.address);
            // The port appears in parentheses only when a name was recorded; the nickname is used
            // in place of the product when set.
            wxString portText = port == state.comPorts.end() ? wxString() : "(" + printable(port->second) + ") ";
            wxString name = printable(device.nickname.empty() ? device.product : device.nickname);
            // A leading * marks a device with any auto-use level; for example: "  *--> (p1) Name
            // (srv.3) (In-use by you)".
            text += wxString::Format("  %s--> %s%s (%s) %s\n", autoUse.levelOf(device) ? "*" : " ",
                                     portText, name, deviceAddressText(server, device), inUseText(server, device));
        }
    }
    return text;
}

wxString StateReports::serverInfo(const wxString& serverName) {
    auto guard = mirror_.lock();
    ConnectionState* state = mirror_.findByServerName(serverName);
    if (!state) return wxString();
    const ConnectionEvent& server = state->connection;
    // The peer description is asked for only when the connection is secure.
    wxString secureText = server.secure ? " (" + app_.getSSLPeerInfoString(server.connectionId) + ")" : wxString();
    wxString connectedFor;
    // A zero connectedTime leaves CONNECTED FOR empty and blanks the serial number below.
    // Otherwise it gives seconds since then; for example, a connection made 90 seconds ago gives
    // 90 sec.
    if (server.connectedTime != 0)
        connectedFor = wxString::Format("%ld sec", static_cast<long>(time(nullptr) - server.connectedTime));
    wxString text;
    text += wxString::Format("NAME: %s\n", printable(server.serverName));
    text += wxString::Format("VERSION: %d.%d.%d\n", server.serverMajor, server.serverMinor, server.serverRevision);
    text += "STATE: " + stateText(server) + "\n";
    text += wxString::Format("ADDRESS: %s%s (%s)\n", printable(server.host), secureText,
                             app_.getConnectionIpAsString(server.connectionId));
    text += wxString::Format("PORT: %d\n", server.port);
    text += wxString::Format("CONNECTED FOR: %s\n", connectedFor);
    text += wxString::Format("CONNECTION ID: %u\n", server.connectionId);
    text += wxString::Format("INTERFACE: %s\n", printable(server.interfaceName));
    text += wxString::Format("SERIAL NUMBER: %s\n", server.connectedTime != 0 ? printable(server.serverSerial) : "");
    text += nexlumeLine(server);
    return text;
}

wxString StateReports::deviceInfo(uint32_t address, uint16_t connectionId) {
    auto guard = mirror_.lock();
    ConnectionState* state = mirror_.find(connectionId);
    // The server entry is looked up here because the address text also needs its connection
    // record.
    const DeviceEvent* device = state ? state->findDevice(address) : nullptr;
    if (!device) return wxString();
    wxString text;
    text += wxString::Format("ADDRESS: %s\n", deviceAddressText(state->connection, *device));
    text += wxString::Format("VENDOR: %s\n", printable(device->vendor));
    text += wxString::Format("VENDOR ID: 0x%04x\n", device->idVendor);
    text += wxString::Format("PRODUCT: %s\n", printable(device->product));
    text += wxString::Format("PRODUCT ID: 0x%04x\n", device->idProduct);
    if (!device->deviceSerial.empty()) text += wxString::Format("SERIAL: %s\n", printable(device->deviceSerial));
    if (!device->nickname.empty()) text += wxString::Format("NICKNAME: %s\n", printable(device->nickname));
    text += "IN USE BY: ";
    // Same order as inUseText(): free, this client, hidden, then the named client with its IP and,
    // when known, its hostname.
    if (device->clientId.empty())
        text += "NO ONE\n";
    else if (UsageHost::usedByThisClient(*device))
        text += "YOU\n";
    else if (device->hideClientInfo)
        text += "SOMEONE";
    else
        text += wxString::Format("%s AT %s%s\n", printable(device->clientId), clientIpText(*device),
                                 device->boundClientHostname.empty()
                                     ? wxString()
                                     : " (" + printable(device->boundClientHostname) + ")");
    return text;
}
