// ServiceStateDiff: turns the background service's state reports ("GET CLIENT STATE", one per poll) into
// the state events that a desktop client's own server links would post: a "connection" or "device" element
// whose printed form does not occur in the previous report is new or changed (14, or 15 plus 106 when it
// names a serial port); a connection or device of the previous report that is missing now is gone (14 with
// state 8, 15 with state 0). The order is the new report's document order, then the vanished elements in
// the previous report's order.
//
// No I/O. Owned and used by one thread (the poll thread); not locked.
#pragma once

#include <memory>
#include <variant>
#include <vector>

#include <tinyxml2.h>
#include <wx/string.h>

#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/ConnectionEvent.h"
#include "foundation/DeviceEvent.h"

class ServiceStateDiff {
public:
    // One event to post: 14 (ConnectionEvent), 15 (DeviceEvent) or 106 (AddressConnIdStringPayload).
    using Change = std::variant<ConnectionEvent, DeviceEvent, AddressConnIdStringPayload>;

    ServiceStateDiff();
    ~ServiceStateDiff();

    // Compares `stateXml` with the previous report and returns what to post. False when the text is not
    // XML: the previous report is then forgotten and `changes` stays empty.
    bool update(const wxString& stateXml, std::vector<Change>* changes);

    // Posts the changes on the bus in their order (any thread).
    static void post(const std::vector<Change>& changes);

private:
    std::unique_ptr<tinyxml2::XMLDocument> previous_;
    wxString previousText_;
};
