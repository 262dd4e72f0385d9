/*
 * Builds and owns the device-use parts, hands each the shared timers and hook runner, and routes
 * the mirror's free-device hook to auto-use evaluation. Members are initialised in declaration
 * order, so timers_ and hookRunner_ exist before hooks_ and autoUse_ receive them.
 */
#include "core/DeviceUsage.h"

#include "core/StateMirror.h"
#include "core/UsageHost.h"

DeviceUsage::DeviceUsage(UsageHost& host, TimerService& timers, std::chrono::milliseconds secondLength,
                         std::chrono::milliseconds hookTimeLimit)
    : host_(host),
      timers_(timers, secondLength),
      hookRunner_(hookTimeLimit),
      passwords_(host),
      hooks_(host, hookRunner_, timers_),
      autoUse_(host, timers_),
      useFlow_(host, hooks_, passwords_, autoUse_) {
    host_.stateMirror().setFreeDeviceHook(
        [this](const DeviceEvent& device, const ConnectionEvent& server) { autoUse_.evaluateFreeDevice(device, server); });
}

DeviceUsage::~DeviceUsage() {
    // The hook is removed before shutdown, so the mirror can no longer call into autoUse_ while
    // the parts are torn down.
    host_.stateMirror().setFreeDeviceHook(nullptr);
    shutdown();
}

void DeviceUsage::bindEvents() {
    useFlow_.bindEvents();
    autoUse_.bindEvents();
    passwords_.bindEvents();
    hooks_.bindEvents();
}

void DeviceUsage::unbindEvents() {
    useFlow_.unbindEvents();
    autoUse_.unbindEvents();
    passwords_.unbindEvents();
    hooks_.unbindEvents();
}

void DeviceUsage::shutdown() {
    timers_.shutdown();
    hookRunner_.shutdown();
}
