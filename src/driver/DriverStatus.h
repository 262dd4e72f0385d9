// DriverStatus: the fields of a status code of the driver channel as the bridge's log lines show them (the
// layout of the system's kernel return codes: system, subsystem, code). Pure functions; any thread.
#pragma once

#include <cstdint>

namespace DriverStatus {
inline unsigned machSystem(int32_t error) { return (uint32_t(error) >> 26) & 0x3F; }
inline unsigned machSub(int32_t error) { return (uint32_t(error) >> 14) & 0xFFF; }
inline unsigned machCode(int32_t error) { return uint32_t(error) & 0x3FFF; }
}  // namespace DriverStatus
