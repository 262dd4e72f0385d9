/*
 * Keeps the last record of every shown server and device and turns each incoming state record into
 * the change a view must apply: label, image, boldness, serial-port prefix or removal. Server
 * records are applied first; device records of a server the model does not hold change nothing.
 * After each applied record, listeners registered through listen() get a Notice. The map of
 * listeners is shared, and each Listening handle holds only a weak pointer to it, so a handle can
 * end after the model is gone. The static helpers build labels and in-use texts from one record.
 */
#include "core/ClientModel.h"

#include <arpa/inet.h>

#include "foundation/Translations.h"
#include "foundation/StateBits.h"

namespace {

// True for a size of zero.
bool allZero(const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i)
        if (bytes[i]) return false;
    return true;
}
}  // namespace

ClientModel::Listening::Listening(Listening&& other) noexcept
    : listeners_(std::move(other.listeners_)), id_(other.id_) {
    // The moved-from handle ends up with id 0 and an empty pointer, so its end() erases nothing;
    // listen() never issues id 0.
    other.id_ = 0;
}

ClientModel::Listening& ClientModel::Listening::operator=(Listening&& other) noexcept {
    if (this != &other) {
        // The listener this handle held is ended before it takes over the other's.
        end();
        listeners_ = std::move(other.listeners_);
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

void ClientModel::Listening::end() {
    // When the model is gone, the lock yields null and there is nothing to erase.
    if (auto listeners = listeners_.lock()) listeners->erase(id_);
    listeners_.reset();
    id_ = 0;
}

ClientModel::Listening ClientModel::listen(Listener listener) const {
    Listening listening;
    // Ids rise from 1 and are not reused.
    listening.id_ = nextListenerId_++;
    listening.listeners_ = listeners_;
    (*listeners_)[listening.id_] = std::move(listener);
    return listening;
}

void ClientModel::notify(const Notice& notice) const {
    // A copy: a listener may end its own or another's listening while it runs.
    const std::map<int, Listener> listeners = *listeners_;
    for (const auto& [id, listener] : listeners)
        if (listeners_->count(id)) listener(notice);
}

ClientModel::ServerChange ClientModel::applyConnection(const ConnectionEvent& event) {
    const ServerChange change = applyConnectionRecord(event);
    // Every connection record sends a notice, also one that removes the server.
    notify({Notice::Server, event.connectionId, 0, event.state});
    return change;
}

ClientModel::DeviceChange ClientModel::applyDevice(const DeviceEvent& event) {
    const DeviceChange change = applyDeviceRecord(event);
    if (change.kind != DeviceChange::None) notify({Notice::Device, event.connectionId, event.address, 0});
    return change;
}

ClientModel::ServerChange ClientModel::applyConnectionRecord(const ConnectionEvent& event) {
    ServerChange change;
    // A server without a name is labelled by its serial.
    const wxString name = event.serverName.empty() ? event.serverSerial : event.serverName;
    // The connecting bit is tested first, so a record with both bits set shows as connecting.
    if (event.state & ConnectionStateBits::connecting) {
        change.label = Translations::getString("CONNECTING_HUB");
        change.image = TreeImage::ServerConnecting;
    } else if (event.state & ConnectionStateBits::connected) {
        change.label = name;
        change.image = event.secure ? TreeImage::ServerSecure : TreeImage::ServerConnected;
    } else {
        change.label = name;
        change.image = TreeImage::ServerOff;
        change.gone = true;
    }
    // An error shows the server as off whatever its state, and it also drops its devices.
    if (event.error) change.image = TreeImage::ServerOff;
    change.dropDevices = change.gone || event.error;
    if (change.dropDevices) {
        for (auto it = devices_.begin(); it != devices_.end();)
            it = it->first.first == event.connectionId ? devices_.erase(it) : std::next(it);
    }
    if (change.gone)
        servers_.erase(event.connectionId);
    else
        servers_[event.connectionId] = event;
    return change;
}

ClientModel::DeviceChange ClientModel::applyDeviceRecord(const DeviceEvent& event) {
    DeviceChange change;
    // The server record must be applied first; a device of an unknown server yields None and no
    // notice.
    if (!servers_.count(event.connectionId)) return change;
    const auto key = std::make_pair(event.connectionId, event.address);
    auto found = devices_.find(key);
    const bool ours = usedByThisClient(event);
    const wxString label = deviceLabel(event);
    if (found == devices_.end()) {
        // A gone record for a device that was never shown is dropped.
        if (event.state == DeviceStateBits::gone) return change;
        Device& device = devices_[key];
        device.record = event;
        change.kind = DeviceChange::Added;
        change.text = label;
        change.image = deviceImage(event);
        change.bold = ours;  // a device already ours when first shown is bold at once
        change.device = &device;
        return change;
    }
    if (event.state == DeviceStateBits::gone) {
        devices_.erase(found);
        change.kind = DeviceChange::Removed;
        return change;
    }
    Device& device = found->second;
    // The serial-port name survives an update only while this client uses the device; otherwise it
    // is cleared.
    const wxString port = ours ? device.comPortName : wxString();
    device.record = event;
    device.comPortName = port;
    change.kind = DeviceChange::Updated;
    // For example "(COM3) " is put before the label while the device is ours and has a port. The
    // image is left at its default, since only Added sets it.
    change.text = (ours && !port.empty() ? "(" + port + ") " : wxString()) + label;
    change.bold = ours;
    // Points into devices_; it stays valid until that device is erased.
    change.device = &device;
    return change;
}

bool ClientModel::applyComPort(uint32_t address, uint16_t connectionId, const wxString& portName, wxString* text) {
    if (!servers_.count(connectionId)) return false;
    auto found = devices_.find(std::make_pair(connectionId, address));
    if (found == devices_.end()) return false;
    // The name is stored whether or not this client uses the device, and the in-use bit is not
    // checked for the text.
    found->second.comPortName = portName;
    *text = wxString::Format("%s %s", "(" + portName + ")", deviceLabel(found->second.record, false));
    return true;
}

const ConnectionEvent* ClientModel::server(uint16_t connectionId) const {
    auto found = servers_.find(connectionId);
    return found == servers_.end() ? nullptr : &found->second;
}

const ClientModel::Device* ClientModel::device(uint16_t connectionId, uint32_t address) const {
    auto found = devices_.find(std::make_pair(connectionId, address));
    return found == devices_.end() ? nullptr : &found->second;
}

std::map<uint32_t, ClientModel::Device> ClientModel::devicesOf(uint16_t connectionId) const {
    std::map<uint32_t, Device> result;
    for (const auto& [key, device] : devices_)
        if (key.first == connectionId) result.emplace(key.second, device);
    return result;
}

int ClientModel::deviceImage(const DeviceEvent& device) {
    const wxString product = device.product.Upper();
    // Product words, compared in upper case, win over the interface class.
    if (product.Contains("IPHONE") || product.Contains("IPOD") || product.Contains("IPAD")) return TreeImage::Phone;
    if (product.Contains("BLUETOOTH")) return TreeImage::Bluetooth;
    // Only a device with exactly one configuration is sorted by its first interface.
    if (device.numConfigurations != 1) return TreeImage::OtherDevice;
    switch (device.firstInterfaceClass) {
        case 1: return TreeImage::Audio;
        case 2: return TreeImage::Communications;
        case 3:
            // Class 3 is split by protocol: 2 gives Mouse, 1 Keyboard, any other OtherDevice.
            if (device.firstInterfaceProtocol == 2) return TreeImage::Mouse;
            if (device.firstInterfaceProtocol == 1) return TreeImage::Keyboard;
            return TreeImage::OtherDevice;
        case 7: return TreeImage::Printer;
        case 8: return TreeImage::MassStorage;
        case 11: return TreeImage::SmartCard;
        case 14: return TreeImage::Video;
        default: return TreeImage::OtherDevice;
    }
}

wxString ClientModel::userOfClientId(const wxString& clientId) {
    const size_t cut = clientId.find(" (");
    // "ops (1000)" gives "ops"; a text that begins with " (" is returned whole.
    return cut == wxString::npos || cut == 0 ? clientId : clientId.substr(0, cut);
}

wxString ClientModel::boundHostText(const DeviceEvent& device) {
    if (!device.boundClientHostname.empty()) return device.boundClientHostname;
    // Zero-filled, so a failed conversion gives an empty text.
    char text[64] = {0};
    if (!allZero(device.boundConnectionIp.data(), device.boundConnectionIp.size()))
        inet_ntop(AF_INET, device.boundConnectionIp.data(), text, sizeof(text));
    else
        inet_ntop(AF_INET6, device.boundConnectionIp6.data(), text, sizeof(text));
    return wxString::FromUTF8(text);
}

wxString ClientModel::statusText(const DeviceEvent& device, bool checkInUseBit) {
    if (checkInUseBit && !inUse(device.state)) return wxString();
    // With `checkInUseBit` false this path is taken without the bit being checked.
    if (device.connectionUUID == device.boundConnectionUUID) return Translations::getString("IN_USE_BY_YOU");
    if (device.hideClientInfo) return Translations::getString("IN_USE_ELSEWHERE");
    return wxString::Format(Translations::getString("IN_USE_BY_AT"), userOfClientId(device.clientId),
                            boundHostText(device));
}

wxString ClientModel::deviceLabel(const DeviceEvent& device, bool checkInUseBit) {
    const wxString& name = device.nickname.empty() ? device.product : device.nickname;
    // The nickname, when set, takes the place of the product name.
    return wxString::Format("%s %s", name, statusText(device, checkInUseBit));
}
