#include "driver/DriverRecordKeeper.h"

#include <wx/log.h>

#include "driver/BindAckReader.h"
#include "foundation/EventBus.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/MessageBoxStyle.h"
#include "foundation/QualifiedAddressPayload.h"

namespace {

constexpr long warningBoxStyle = MessageBoxStyle::warning;

}  // namespace

bool DriverRecordKeeper::prepare(QualifiedMsg& record, uint32_t serverAddress) {
    MSG_HEADER* message = record.msg.get();
    if (message->type == MSG_REMOVE_CONNECTION) {
        if (addresses.removeConnection(static_cast<uint16_t>(serverAddress)) > 0) addressesFreed();
        return false;
    }
    if (message->type == MSG_DEVICE_BIND_ACK) return admitBindAck(record);
    if (serverAddress == 0 || record.connectionId == QualifiedMsg::hubConnectionId) return true;
    // Only an attached device has a local address; a late answer for a detached one is dropped.
    const uint8_t local = addresses.find(serverAddress, record.connectionId);
    if (local == 0) {
        // Many devices refused at once (no address left) make many late answers: their lines have a budget.
        size_t heldBack = 0;
        if (notAttachedLines.admit(PeerLineBudget::Clock::now(), &heldBack))
            wxLogDebug("Message %d for device %u of connection %u dropped: the device is not attached", message->type,
                       serverAddress, record.connectionId);
        if (heldBack > 0)
            wxLogDebug("%zu more message(s) for devices that are not attached dropped without a line", heldBack);
        return false;
    }
    message->address = local;
    return true;
}

bool DriverRecordKeeper::admitBindAck(QualifiedMsg& record) {
    MSG_HEADER* message = record.msg.get();
    if (BindAckReader::deviceSpeed(message) == BindAckReader::superSpeed) {
        refuseSuperSpeedDevice(record);
        return false;
    }
    const uint32_t serverAddress = message->address;
    const uint16_t connectionId = record.connectionId;
    const uint8_t local = serverAddress == 0 ? 0 : addresses.compress(serverAddress, connectionId);
    if (local == 0) {
        refuseForShortage(record);
        return false;
    }
    const uint64_t key = LocalAddressTable::deviceKey(connectionId, serverAddress);
    {
        std::lock_guard<std::mutex> lock(attachedMutex);
        attached.emplace(key, 0);
        if (BindAckReader::describesUsbDisk(message)) disks.add(key);
    }
    message->address = local;
    return true;
}

// No local address is left: the device is given back, the user is told once a shortage, and the log lines
// of a long run of refusals (Auto-Use All with hundreds of devices) stay within their budget. The core hears
// of the refusal before the stop-using request is sent, so the device's free record that answers the stop
// finds it held back from the auto-use rules.
void DriverRecordKeeper::refuseForShortage(const QualifiedMsg& record) {
    const uint32_t serverAddress = record.msg->address;
    std::lock_guard<std::mutex> order(shortageOrder);
    const AddressShortage::Verdict verdict = addressShortage.refused(AddressShortage::Clock::now());
    if (verdict.logLine || verdict.heldBack > 0) {
        wxString line = "Internal error, out of addresses!";
        if (verdict.logLine)
            line += wxString::Format(" Device %u of connection %u is not attached", serverAddress, record.connectionId);
        if (verdict.heldBack > 0) line += wxString::Format(" (%zu more device(s) refused so)", verdict.heldBack);
        wxLogError("%s", line);
    }
    if (verdict.tellUser) {
        const wxString name = BindAckReader::productName(record.msg.get());
        Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(MessageBoxEvent(
            wxString::Format("The virtual USB host controller has no free address left: at most %u devices can be "
                             "used at once, so %s was not attached. Stop using a device before using another one.",
                             LocalAddressTable::slotCount, name.empty() ? wxString("a device") : "\"" + name + "\""),
            warningBoxStyle));
    }
    Bus::post<EVT_DEVICE_REFUSED_FOR_ADDRESS>(QualifiedAddressPayload(serverAddress, record.connectionId));
    Bus::post<EVT_PERFORM_STOP_USING_DEVICE>(QualifiedAddressPayload(serverAddress, record.connectionId));
}

void DriverRecordKeeper::addressesFreed() {
    std::lock_guard<std::mutex> order(shortageOrder);
    if (addressShortage.addressFreed()) Bus::postSignal<EVT_LOCAL_ADDRESS_FREED>();
}

void DriverRecordKeeper::refuseSuperSpeedDevice(const QualifiedMsg& record) {
    const wxString name = BindAckReader::productName(record.msg.get());
    wxLogMessage("%s", wxString::Format("\"%s\" is a USB 3.0 device, plug it into a USB 2.0 hub or port", name));
    Bus::post<EVT_PERFORM_STOP_USING_DEVICE>(QualifiedAddressPayload(record.msg->address, record.connectionId));
    Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(MessageBoxEvent(
        wxString::Format("\"%s\" is a USB 3.0 device, plug it into a USB 2.0 hub or port before using.", name),
        warningBoxStyle));
}

void DriverRecordKeeper::detached(uint32_t serverAddress, uint16_t connectionId) {
    const uint64_t key = LocalAddressTable::deviceKey(connectionId, serverAddress);
    {
        std::lock_guard<std::mutex> lock(attachedMutex);
        attached.erase(key);
        disks.forget(key);
    }
    addresses.removeDevice(serverAddress, connectionId);
    addressesFreed();
}
