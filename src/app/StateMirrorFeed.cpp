/*
 * Binds five bus events. Three state events are applied to the StateMirror, and two address-only
 * requests are posted again as full events. The subscriptions stay in place until unbindEvents
 * clears them.
 */
#include "app/StateMirrorFeed.h"

#include "core/StateMirror.h"
#include "foundation/Application.h"
#include "foundation/IgnoreDevicePayload.h"
#include "foundation/SetDeviceNicknamePayload.h"

void StateMirrorFeed::bindEvents() {
    subscriptions_.add<EVT_CONNECTION_STATE_CHANGE>(this, &StateMirrorFeed::handleConnectionEvent);
    subscriptions_.add<EVT_DEVICE_STATE_CHANGE>(this, &StateMirrorFeed::handleDeviceEvent);
    subscriptions_.add<EVT_COM_PORT_BOUND>(this, &StateMirrorFeed::handleComPortBound);
    subscriptions_.add<EVT_SET_DEVICE_NICKNAME_BY_ADDRESS>(this, &StateMirrorFeed::handleSetDeviceNicknameByAddress);
    subscriptions_.add<EVT_IGNORE_DEVICE_REQUEST>(this, &StateMirrorFeed::handleIgnoreDeviceRequest);
}

// Clearing the subscriptions unbinds every handler that bindEvents added.
void StateMirrorFeed::unbindEvents() { subscriptions_.clear(); }

void StateMirrorFeed::handleConnectionEvent(wxThreadEvent& event) {
    // Skip lets other handlers of the same state event see it too; the two request handlers below
    // do not call it.
    event.Skip();
    if (auto record = Bus::payloadOf<EVT_CONNECTION_STATE_CHANGE>(event)) mirror_.applyConnectionRecord(*record);
}

void StateMirrorFeed::handleDeviceEvent(wxThreadEvent& event) {
    event.Skip();
    if (auto record = Bus::payloadOf<EVT_DEVICE_STATE_CHANGE>(event)) mirror_.applyDeviceRecord(*record);
}

void StateMirrorFeed::handleComPortBound(wxThreadEvent& event) {
    event.Skip();
    if (auto port = Bus::payloadOf<EVT_COM_PORT_BOUND>(event))
        mirror_.applyComPort(port->address, port->connectionId, port->string);
}

void StateMirrorFeed::handleSetDeviceNicknameByAddress(wxThreadEvent& event) {
    auto request = Bus::payloadOf<EVT_SET_DEVICE_NICKNAME_BY_ADDRESS>(event);
    if (!request) return;
    // The guard keeps the mirror locked while the server and device pointers are in use; it is
    // released when the handler returns, after the post.
    auto guard = mirror_.lock();
    ConnectionState* server = mirror_.find(request->connectionId);
    // A missing server or device ends the handler with nothing posted.
    const DeviceEvent* device = server ? server->findDevice(request->address) : nullptr;
    if (!device) return;
    // With the setting off, the serial field is posted empty; the setting is on unless the
    // configuration says otherwise.
    bool bySerial = app_.configReadBool("/General/QualifyNicknameBySerial", true);
    Bus::post<EVT_SET_DEVICE_NICKNAME>(SetDeviceNicknamePayload(request->address, request->connectionId,
                                                                device->idVendor, device->idProduct,
                                                                bySerial ? device->deviceSerial : wxString(),
                                                                request->string));
}

void StateMirrorFeed::handleIgnoreDeviceRequest(wxThreadEvent& event) {
    // The payload is posted again unchanged as EVT_IGNORE_DEVICE; a request without a payload is
    // dropped.
    if (auto request = Bus::payloadOf<EVT_IGNORE_DEVICE_REQUEST>(event)) Bus::post<EVT_IGNORE_DEVICE>(*request);
}
