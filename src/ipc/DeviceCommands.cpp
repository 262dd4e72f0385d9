/*
 * Adds the device command rows and answers each one by resolving its first argument into a device
 * address and connection id, then posting the matching request event on the bus. Every handler
 * refuses when that resolution fails; the posting ones answer "OK" once posted, and DEVICE INFO
 * answers with the host's report instead. USE and STOP USING also take a device outcome from the
 * shared outcome list, so the requester can wait for the device's next record. CUSTOM EVENT first
 * asks ConfigKeyGuard whether the origin may change a client hook.
 */
#include "ipc/DeviceCommands.h"

#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/EventBus.h"
#include "foundation/QualifiedAddressPayload.h"
#include "ipc/CommandContext.h"
#include "ipc/CommandHost.h"
#include "ipc/CommandOutcomes.h"
#include "ipc/ConfigKeyGuard.h"

using namespace CommandAnswers;

void DeviceCommands::addTo(CommandTable& table) {
    table.push_back(commandRow("USE", this, &DeviceCommands::use));
    table.push_back(commandRow("STOP USING", this, &DeviceCommands::stopUsing));
    table.push_back(commandRow("DEVICE RENAME", this, &DeviceCommands::setNickname));
    table.push_back(commandRow("DEVICE INFO", this, &DeviceCommands::info));
    table.push_back(commandRow("AUTO USE PORT", this, &DeviceCommands::autoUsePort));
    table.push_back(commandRow("AUTO USE DEVICE", this, &DeviceCommands::autoUseDevice));
    table.push_back(commandRow("AUTO USE DEVICE PORT", this, &DeviceCommands::autoUseDevicePort));
    table.push_back(commandRow("CUSTOM EVENT", this, &DeviceCommands::customEvent));
}

wxString DeviceCommands::use(const IPCRequest& request, std::shared_ptr<ListenFor>& outcome) {
    uint32_t address = 0;
    uint16_t connectionId = 0;
    if (!context_.determineQualifiedAddress(request.argument1, &address, &connectionId)) return invalidAddress;
    // The outcome is taken before anything is posted, so it is already in the list when the record
    // that answers the request is applied.
    outcome = context_.outcomes.takeDevice(address, connectionId, ListenFor::USE);
    // A device that already shows in use by this client (a use request taken after the record of an earlier
    // one arrived) has its outcome now: the server owes no new record for it. Device records are applied on
    // this thread too, so no record can fall between this check and the listener.
    if (context_.host && context_.host->isDeviceUsedByThisClient(address, connectionId)) outcome->complete();
    // A password in the second argument posts the password event in place of the plain use
    // request.
    if (!request.argument2.empty())
        Bus::post<EVT_SET_DEVICE_PASSWORD>(AddressConnIdStringPayload(address, connectionId, request.argument2));
    else
        Bus::post<EVT_REQUEST_USE_DEVICE>(QualifiedAddressPayload(address, connectionId));
    return "OK";
}

wxString DeviceCommands::stopUsing(const IPCRequest& request, std::shared_ptr<ListenFor>& outcome) {
    uint32_t address = 0;
    uint16_t connectionId = 0;
    if (!context_.determineQualifiedAddress(request.argument1, &address, &connectionId)) return invalidAddressLower;
    // No early completion here: a STOP_USING outcome completes only on a later record that shows
    // the device not in use.
    outcome = context_.outcomes.takeDevice(address, connectionId, ListenFor::STOP_USING);
    Bus::post<EVT_REQUEST_STOP_USING_DEVICE>(QualifiedAddressPayload(address, connectionId));
    return "OK";
}

wxString DeviceCommands::setNickname(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    uint32_t address = 0;
    uint16_t connectionId = 0;
    if (!context_.determineQualifiedAddress(request.argument1, &address, &connectionId)) return invalidAddress;
    // The second argument goes into the nickname event unchecked, even when it is empty.
    Bus::post<EVT_SET_DEVICE_NICKNAME_BY_ADDRESS>(AddressConnIdStringPayload(address, connectionId, request.argument2));
    return "OK";
}

wxString DeviceCommands::customEvent(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    uint32_t address = 0;
    uint16_t connectionId = 0;
    if (!context_.determineQualifiedAddress(request.argument1, &address, &connectionId)) return invalidAddress;
    // A client hook is a shell command this client runs: only root or the client's own user may set one.
    wxString refusal = ConfigKeyGuard::checkClientHookChange(request.argument2, request.origin);
    if (!refusal.empty()) return refusal;
    // The event carries the same second argument the guard checked.
    Bus::post<EVT_REQUEST_CUSTOM_EVENT>(AddressConnIdStringPayload(address, connectionId, request.argument2));
    return "OK";
}

template <int Id>
wxString DeviceCommands::postForAddress(const IPCRequest& request, const char* refusal) {
    uint32_t address = 0;
    uint16_t connectionId = 0;
    if (!context_.determineQualifiedAddress(request.argument1, &address, &connectionId)) return refusal;
    Bus::post<Id>(QualifiedAddressPayload(address, connectionId));
    return "OK";
}

wxString DeviceCommands::autoUsePort(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    return postForAddress<EVT_REQUEST_AUTO_USE_PORT>(request, invalidAddress);
}

wxString DeviceCommands::autoUseDevice(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    return postForAddress<EVT_REQUEST_AUTO_USE_DEVICE>(request, invalidAddress);
}

wxString DeviceCommands::autoUseDevicePort(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    return postForAddress<EVT_REQUEST_AUTO_USE_DEVICE_PORT>(request, invalidAddress);
}

wxString DeviceCommands::info(const IPCRequest& request, std::shared_ptr<ListenFor>&) {
    uint32_t address = 0;
    uint16_t connectionId = 0;
    if (!context_.determineQualifiedAddress(request.argument1, &address, &connectionId)) return invalidAddressLower;
    // Without a host there is no report, and the answer is empty.
    return context_.host ? context_.host->getDeviceInfoAsString(address, connectionId) : wxString();
}
