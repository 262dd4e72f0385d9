// StateBits: the meaning of the state numbers that connection and device records carry (ConnectionEvent,
// DeviceEvent), named once for every part that tests them.
#pragma once

#include <cstdint>

namespace ConnectionStateBits {
constexpr int32_t initial = -2;
constexpr int32_t connected = 1;
constexpr int32_t loggedIn = 2;  // ORed onto connected: 3 is connected and logged in
constexpr int32_t connecting = 4;
constexpr int32_t closed = 8;
// A connection is live while it is connected or connecting (initial counts too: -2 has both bits).
constexpr int32_t liveMask = connected | connecting;
}  // namespace ConnectionStateBits

namespace DeviceStateBits {
constexpr uint8_t gone = 0;
constexpr uint8_t shared = 1;  // the server shares the device
constexpr uint8_t inUse = 2;   // some client uses it
// The bits of a device record's flags byte that make the device's state.
constexpr uint8_t stateMask = shared | inUse;
// The devices that "stop using all" asks the server to stop: every shared device, free or in use. The bit of
// value 4 is part of the mask, though no device record sets it today.
constexpr uint8_t stopAllMask = shared | 4;
}  // namespace DeviceStateBits
