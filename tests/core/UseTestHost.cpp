/*
 * Answers the device-use code with scripted results. bindClientDriver checks its flags in order:
 * an existing bridge is Ready, a blocked start is Failed, and an opening one answers Opening
 * without being counted. Only otherwise does it create and count the bridge. addServer and
 * addDevice fill a record, hand it to the mirror and return the mirror's stored entry, so tests
 * can edit it in place.
 */
#include "UseTestHost.h"

#include "foundation/StateBits.h"

DriverBinding UseTestHost::bindClientDriver() {
    if (driverExists) return DriverBinding::Ready;
    if (!driverCanStart) return DriverBinding::Failed;
    if (driverOpens) return DriverBinding::Opening;
    driverExists = true;
    ++driverStarts;
    return DriverBinding::Ready;
}

bool UseTestHost::askPassword(const wxString&, wxString* answer) {
    ++passwordPrompts;
    // nullopt means cancelled: answer is left untouched, but the prompt is still counted.
    if (!passwordAnswer) return false;
    *answer = *passwordAnswer;
    return true;
}

ConnectionEvent& UseTestHost::addServer(uint16_t connectionId, const wxString& serial, const wxString& name) {
    ConnectionEvent record;
    record.connectionId = connectionId;
    record.state = 3;
    record.serverSerial = serial;
    record.serverName = name;
    record.host = "127.0.0.1";
    record.port = 7575;
    mirror.applyConnectionRecord(record);
    return mirror.find(connectionId)->connection;
}

DeviceEvent& UseTestHost::addDevice(uint16_t connectionId, uint32_t address, uint8_t state, bool mine) {
    DeviceEvent record;
    record.connectionId = connectionId;
    record.address = address;
    record.state = state;
    record.product = "Stick";
    record.idVendor = 0x1234;
    record.idProduct = 0x5678;
    // The serial is empty when the connection was never added.
    record.serverSerial = mirror.find(connectionId) ? mirror.find(connectionId)->connection.serverSerial : "";
    record.connectionUUID[0] = 1;
    // A first byte of 1, the same as connectionUUID, marks the device as bound here; otherwise it
    // is 2 when the in-use bit is set and 0 when not.
    record.boundConnectionUUID[0] = mine ? 1 : (state & DeviceStateBits::inUse ? 2 : 0);
    mirror.applyDeviceRecord(record);
    return *mirror.findDevice(address, connectionId);
}
