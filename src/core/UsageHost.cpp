/*
 * Implements the non-virtual helpers. The server qualifier is built from the record's name, serial
 * and interface under the application's two qualify flags. The in-use test compares the device
 * record's two connection uuids.
 */
#include "core/UsageHost.h"

#include "foundation/Application.h"
#include "core/AutoUseKeys.h"
#include "foundation/ConnectionEvent.h"
#include "foundation/DeviceEvent.h"

wxString UsageHost::qualifierOf(const ConnectionEvent& connection) { return qualifierOf(connection, application()); }

wxString UsageHost::qualifierOf(const ConnectionEvent& connection, const Application& app) {
    return AutoUseKeys::serverQualifier(connection.serverName, connection.serverSerial, connection.interfaceName,
                                       app.flags.qualifyByName, app.flags.qualifyByInterface);
}

bool UsageHost::usedByThisClient(const DeviceEvent& device) {
    return device.connectionUUID == device.boundConnectionUUID;
}
