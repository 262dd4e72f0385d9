/*
 * Binds the chosen DeviceUsage side to the bus before creating the recorder, unbinds that same
 * side on destruction, and checks configuration keys for presence.
 */
#include "DeviceUsageRig.h"

DeviceUsageRig::DeviceUsageRig(Side side, std::chrono::milliseconds unit, std::initializer_list<int> recorded)
    : side(side), usage(host, timers, unit, std::chrono::seconds(5)) {
    if (side == Side::useFlow) usage.useFlow().bindEvents();
    else usage.autoUse().bindEvents();
    bus.reset(new BusRecorder(recorded));
}

DeviceUsageRig::~DeviceUsageRig() {
    if (side == Side::useFlow) usage.useFlow().unbindEvents();
    else usage.autoUse().unbindEvents();
}

bool DeviceUsageRig::has(const wxString& key) {
    wxString value;
    // The value read is discarded, so only presence counts.
    return host.app.configReadString(key, &value);
}
