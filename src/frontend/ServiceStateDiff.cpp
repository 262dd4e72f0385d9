/*
 * Turns two successive service state reports into state events. update parses the new report and
 * walks every child of each "server" element. It emits an event for each connection or device
 * whose stand-alone printed text is not a substring of the previous report's raw text. It then
 * walks the previous document and emits closed or gone events for keys no longer present. The new
 * document and text then replace the previous ones, and post maps each variant alternative to its
 * bus event.
 */
#include "frontend/ServiceStateDiff.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/EventBus.h"
#include "foundation/StateBits.h"

namespace {

std::string attribute(const tinyxml2::XMLElement* element, const char* name) {
    const char* value = element->Attribute(name);
    // A missing attribute becomes an empty string. All elements lacking it therefore share one
    // key, and each counts as present while any one of them is.
    return value ? value : "";
}

std::string connectionKey(const tinyxml2::XMLElement* element) { return attribute(element, "connectionId"); }

// For example, connectionId "3" and address "1.2" give "3-1.2", so the same address on two
// connections counts as two devices.
std::string deviceKey(const tinyxml2::XMLElement* element) {
    return attribute(element, "connectionId") + "-" + attribute(element, "address");
}

// The element alone, as the service's indented printer writes it at depth 0, line feed included.
wxString printedAlone(const tinyxml2::XMLElement* element) {
    // The substring test depends on this layout matching the report's. Any difference in
    // whitespace makes an unchanged element count as changed, which yields an extra event rather
    // than a lost one.
    tinyxml2::XMLPrinter printer(nullptr, false, 0);
    element->Accept(&printer);
    return wxString::FromUTF8(printer.CStr());
}

bool isNamed(const tinyxml2::XMLElement* element, const char* name) { return std::strcmp(element->Name(), name) == 0; }

// Calls visit(element) for each child element of every "server" under the root, in document order.
template <class Visit>
void walkServers(const tinyxml2::XMLDocument& document, Visit visit) {
    const tinyxml2::XMLElement* root = document.RootElement();
    if (!root) return;
    // Only "server" children of the root are walked. Any other element of the report is ignored.
    for (const tinyxml2::XMLElement* server = root->FirstChildElement("server"); server;
         server = server->NextSiblingElement("server"))
        for (const tinyxml2::XMLElement* child = server->FirstChildElement(); child; child = child->NextSiblingElement())
            visit(child);
}

bool contains(const std::vector<std::string>& keys, const std::string& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

ServiceStateDiff::ServiceStateDiff() = default;
ServiceStateDiff::~ServiceStateDiff() = default;

bool ServiceStateDiff::update(const wxString& stateXml, std::vector<Change>* changes) {
    auto document = std::make_unique<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
    wxScopedCharBuffer utf8 = stateXml.utf8_str();
    // On a parse failure both previous copies are forgotten. The next good report then has every
    // element posted as new, and no closed or gone events.
    if (document->Parse(utf8.data(), utf8.length()) != tinyxml2::XML_SUCCESS) {
        previous_.reset();
        previousText_.clear();
        return false;
    }
    std::vector<std::string> connections, devices;
    walkServers(*document, [&](const tinyxml2::XMLElement* element) {
        if (isNamed(element, "connection")) {
            // The key is recorded even for an unchanged connection, because the vanish pass needs
            // every key that is present now.
            connections.push_back(connectionKey(element));
            if (!previousText_.Contains(printedAlone(element))) changes->push_back(ConnectionEvent::fromXML(element));
        } else if (isNamed(element, "device")) {
            devices.push_back(deviceKey(element));
            // An unchanged device yields neither the device event nor its port event.
            if (previousText_.Contains(printedAlone(element))) return;
            DeviceEvent device = DeviceEvent::fromXML(element);
            changes->push_back(device);
            // The port event is pushed right after its device's event, so the two are posted in
            // that order.
            if (const char* port = element->Attribute("comPortName"))
                changes->push_back(AddressConnIdStringPayload(device.address, device.connectionId, wxString::FromUTF8(port)));
        }
    });
    if (previous_) {
        walkServers(*previous_, [&](const tinyxml2::XMLElement* element) {
            if (isNamed(element, "connection") && !contains(connections, connectionKey(element))) {
                ConnectionEvent closed = ConnectionEvent::fromXML(element);
                // The other fields come from the last report that held the element; only the state
                // is overridden.
                closed.state = ConnectionStateBits::closed;
                changes->push_back(closed);
            } else if (isNamed(element, "device") && !contains(devices, deviceKey(element))) {
                DeviceEvent gone = DeviceEvent::fromXML(element);
                gone.state = DeviceStateBits::gone;
                changes->push_back(gone);
            }
        });
    }
    // The previous report is replaced only after a successful parse, so the vanish pass always
    // compares against the last good report.
    previous_ = std::move(document);
    previousText_ = stateXml;
    return true;
}

void ServiceStateDiff::post(const std::vector<Change>& changes) {
    for (const Change& change : changes) {
        if (const auto* connection = std::get_if<ConnectionEvent>(&change))
            Bus::post<EVT_CONNECTION_STATE_CHANGE>(*connection);
        else if (const auto* device = std::get_if<DeviceEvent>(&change))
            Bus::post<EVT_DEVICE_STATE_CHANGE>(*device);
        else
            Bus::post<EVT_COM_PORT_BOUND>(std::get<AddressConnIdStringPayload>(change));
    }
}
