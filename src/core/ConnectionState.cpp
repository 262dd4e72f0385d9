/*
 * Both lookups go through the device list's address index.
 */
#include "core/ConnectionState.h"

DeviceEvent* ConnectionState::findDevice(uint32_t address) { return devices.find(address); }

const DeviceEvent* ConnectionState::findDevice(uint32_t address) const { return devices.find(address); }
