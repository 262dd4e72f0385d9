// DeviceUsageRig: one DeviceUsage over a UseTestHost for the use-flow and auto-use tests, with one of its
// sides bound to the bus, a recorder of the events a test watches (bound after that side, so it sees the
// requests the side handles too) and the log captured. The auto-use rule keys of the host's device
// (serial SN1, 1234:5678 at address 7) are named below.
// Ownership: owns all of it; the destructor unbinds the side. Threading: the test's (main) thread only.
#pragma once

#include <chrono>
#include <initializer_list>
#include <memory>

#include "UseTestHost.h"
#include "core/DeviceUsage.h"
#include "support/BusRecorder.h"
#include "support/LogCapture.h"
#include "support/StartedTimers.h"

struct DeviceUsageRig {
    // Which side of DeviceUsage takes the bus events.
    enum class Side { useFlow, autoUse };

    // `unit` is the length of one "second" of the delayed repeats.
    DeviceUsageRig(Side side, std::chrono::milliseconds unit, std::initializer_list<int> recorded);
    ~DeviceUsageRig();
    DeviceUsageRig(const DeviceUsageRig&) = delete;
    DeviceUsageRig& operator=(const DeviceUsageRig&) = delete;

    // The configuration value at `key` (empty when missing) and whether it is there at all.
    wxString rule(const wxString& key) { return host.app.get(key); }
    bool has(const wxString& key);

    const Side side;
    UseTestHost host;
    testsupport::StartedTimers timers;
    DeviceUsage usage;
    LogCapture log;
    std::unique_ptr<BusRecorder> bus;
};

// The auto-use rule keys, from the narrowest (device at its port) to every server.
inline const wxString kDevicePort = "/AutoShare/SN1.22136.4660.7";
inline const wxString kDevice = "/AutoShare/SN1.22136.4660";
inline const wxString kPort = "/AutoShare/SN1.7";
inline const wxString kServer = "/AutoShare/SN1";
inline const wxString kAll = "/AutoShare/All";
