// The device-record path: N records (distinct addresses, then the same N again as updates) from one server,
// for N from 10,000 to 200,000, applied three ways: to the state mirror as the main thread applies them (one
// server's list capped at 4,096 devices, the rest dropped), to one server's device list with its capacity
// raised to N (so the index is measured over the whole range), and to a plain hash map of the same records
// copied the same way: the ceiling, measured in the same run. Prints records/s of each and the list/map
// ratio; the figures stay flat as N grows (each record costs the same, the total grows linearly).
#include <chrono>
#include <cstdio>
#include <unordered_map>

#include <wx/init.h>
#include <wx/log.h>

#include "core/DeviceList.h"
#include "core/StateMirror.h"
#include "foundation/DeviceEvent.h"

namespace {
using Clock = std::chrono::steady_clock;

DeviceEvent record(uint32_t address, uint8_t state) {
    DeviceEvent event;
    event.connectionId = 1;
    event.address = address;
    event.state = state;
    event.product = "Bench Stick";
    event.vendor = "Maker";
    event.deviceSerial = "0123456789";
    return event;
}

template <class Apply>
double recordsPerSecond(uint32_t count, Apply apply) {
    const auto start = Clock::now();
    for (uint8_t state : {uint8_t(1), uint8_t(3)})
        for (uint32_t address = 1; address <= count; ++address) apply(record(address, state));
    return 2.0 * count / std::chrono::duration<double>(Clock::now() - start).count();
}
}  // namespace

int main() {
    wxInitializer init;
    wxLog::EnableLogging(false);
    std::printf("%9s %17s %16s %16s %7s\n", "records", "mirror records/s", "list records/s", "map records/s", "ratio");
    for (uint32_t count : {10000u, 25000u, 50000u, 100000u, 200000u}) {
        StateMirror mirror;
        ConnectionEvent server;
        server.connectionId = 1;
        server.state = 3;
        mirror.applyConnectionRecord(server);
        const double mirrorRate = recordsPerSecond(count, [&](const DeviceEvent& r) { mirror.applyDeviceRecord(r); });
        DeviceList list(count);
        const double listRate = recordsPerSecond(count, [&](const DeviceEvent& r) { list.put(r); });
        std::unordered_map<uint32_t, DeviceEvent> map;
        const double mapRate = recordsPerSecond(count, [&](const DeviceEvent& r) { map[r.address] = r; });
        std::printf("%9u %17.0f %16.0f %16.0f %7.2f\n", count, mirrorRate, listRate, mapRate, listRate / mapRate);
    }
    return 0;
}
