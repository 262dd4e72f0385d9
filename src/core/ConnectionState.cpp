#include "core/ConnectionState.h"

DeviceEvent* ConnectionState::findDevice(uint32_t address) {
    for (DeviceEvent& device : devices)
        if (device.address == address) return &device;
    return nullptr;
}

const DeviceEvent* ConnectionState::findDevice(uint32_t address) const {
    for (const DeviceEvent& device : devices)
        if (device.address == address) return &device;
    return nullptr;
}
