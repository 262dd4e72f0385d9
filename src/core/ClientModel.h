// ClientModel: what the windows show of the servers and devices, fed by the state events
// (EVT_CONNECTION_STATE_CHANGE 14, EVT_DEVICE_STATE_CHANGE 15, EVT_COM_PORT_BOUND 106). It keeps the last
// record of every shown server and device (with the device's serial-port name) and turns each event into
// the change a view must make: labels, images, in-use texts, boldness and removals. No window headers: the
// main window's tree applies the changes it returns. Other windows (the properties dialogs) listen for its
// change notices and ask it for the one server or device they show.
//
// Ownership: owned by its window; a listener's Listening handle may outlive the model. Threading: main
// thread only (the events are handled there).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "foundation/ConnectionEvent.h"
#include "foundation/DeviceEvent.h"
#include "foundation/StateBits.h"

// Indexes of the tree images, in the order the window loads them.
namespace TreeImage {
enum : int {
    ServerOff = 0,
    ServerConnecting = 1,
    ServerConnected = 2,
    ServerSecure = 3,
    OtherDevice = 4,
    Video = 5,
    Phone = 6,
    MassStorage = 7,
    Printer = 8,
    Bluetooth = 9,
    Keyboard = 10,
    Mouse = 11,
    Communications = 12,
    Audio = 13,
    Root = 14,
    SmartCard = 15,
    Count = 16
};
}

class ClientModel {
public:
    // A device record as the window keeps it: the last DeviceEvent and the serial-port name.
    struct Device {
        DeviceEvent record;
        wxString comPortName;  // empty when none
    };

    // What a connection record changes.
    struct ServerChange {
        wxString label;
        int image = TreeImage::ServerOff;
        bool gone = false;         // neither connecting nor connected: remove the server and its devices
        bool dropDevices = false;  // gone or in error: remove the server's devices
    };

    // What a device record changes.
    struct DeviceChange {
        enum Kind { None, Added, Updated, Removed } kind = None;
        wxString text;             // the full text of the device's node (port prefix included)
        int image = TreeImage::OtherDevice;  // for Added
        bool bold = false;         // in use by this client
        const Device* device = nullptr;  // the kept record after the change (null for None and Removed)
    };

    // Which server or device a record has just changed; the model already holds the change.
    struct Notice {
        enum Kind { Server, Device } kind = Server;
        uint16_t connectionId = 0;
        uint32_t address = 0;         // Device only
        int32_t connectionState = 0;  // Server only: the state the record carried
    };
    using Listener = std::function<void(const Notice&)>;

    // Keeps one listener while it lives. Ending it (destruction or end()) is safe after the model is gone.
    class Listening {
    public:
        Listening() = default;
        Listening(Listening&& other) noexcept;
        Listening& operator=(Listening&& other) noexcept;
        Listening(const Listening&) = delete;
        Listening& operator=(const Listening&) = delete;
        ~Listening() { end(); }
        void end();

    private:
        friend class ClientModel;
        std::weak_ptr<std::map<int, Listener>> listeners_;
        int id_ = 0;
    };

    ClientModel() = default;
    ClientModel(const ClientModel&) = delete;
    ClientModel& operator=(const ClientModel&) = delete;

    // Calls `listener` after every applied record (a device record the model drops sends no notice).
    Listening listen(Listener listener) const;

    // Applies one record of each kind. A device of an unknown server changes nothing.
    ServerChange applyConnection(const ConnectionEvent& event);
    DeviceChange applyDevice(const DeviceEvent& event);
    // Records the serial-port name of a shown device; returns the device's new text, or false when the
    // server or the device is not shown.
    bool applyComPort(uint32_t address, uint16_t connectionId, const wxString& portName, wxString* text);

    const ConnectionEvent* server(uint16_t connectionId) const;
    const Device* device(uint16_t connectionId, uint32_t address) const;
    // The devices of one server, by address.
    std::map<uint32_t, Device> devicesOf(uint16_t connectionId) const;

    // Rules, usable without a model.
    static bool inUse(uint8_t state) { return (state & DeviceStateBits::inUse) != 0; }
    static bool usedByThisClient(const DeviceEvent& device) {
        return inUse(device.state) && device.connectionUUID == device.boundConnectionUUID;
    }
    static int deviceImage(const DeviceEvent& device);
    // The in-use text: "(In use by you)", "(In use elsewhere)", "(In use by <user> at <host>)" or empty.
    // With `checkInUseBit` false the device is taken to be in use (the serial-port path).
    static wxString statusText(const DeviceEvent& device, bool checkInUseBit = true);
    // "<name> <status>": the nickname (or the product) and the status text.
    static wxString deviceLabel(const DeviceEvent& device, bool checkInUseBit = true);
    // The user part of a client id "name (uid)": the text before the first " (" (a text that begins with it
    // is used whole).
    static wxString userOfClientId(const wxString& clientId);
    // The host that uses the device: its host name, else its IPv4 address when not all zero, else IPv6.
    static wxString boundHostText(const DeviceEvent& device);

private:
    ServerChange applyConnectionRecord(const ConnectionEvent& event);
    DeviceChange applyDeviceRecord(const DeviceEvent& event);
    void notify(const Notice& notice) const;

    std::map<uint16_t, ConnectionEvent> servers_;
    std::map<std::pair<uint16_t, uint32_t>, Device> devices_;  // (connection id, address)
    std::shared_ptr<std::map<int, Listener>> listeners_ = std::make_shared<std::map<int, Listener>>();
    mutable int nextListenerId_ = 1;
};
