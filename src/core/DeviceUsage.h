// DeviceUsage: the core's device-use parts wired together: the use and stop flow, the auto-use rules,
// the device passwords, the client hooks, and the hook runner and timers they share.
//
// Ownership: owns every part; `host` (and its mirror) and the timer service must outlive it. The constructor
// installs the auto-use evaluation as the mirror's free-device hook; the destructor removes it.
// Threading: main thread. shutdown() cancels every delayed action and stops the hook runner (running
// hooks are killed); after it nothing of these parts posts an event. Call it before the host goes away.
#pragma once

#include <chrono>

#include "core/AutoUseRules.h"
#include "core/ClientHooks.h"
#include "core/DevicePasswords.h"
#include "core/DeviceUseFlow.h"
#include "core/HookRunner.h"
#include "core/MainThreadTimers.h"

class UsageHost;

class DeviceUsage {
public:
    // `timers`: the program's (not owned; they outlive the parts); `secondLength`: length of one delay second
    // (shorter in tests); `hookTimeLimit`: the longest a hook command may run.
    DeviceUsage(UsageHost& host, TimerService& timers, std::chrono::milliseconds secondLength = std::chrono::seconds(1),
                std::chrono::milliseconds hookTimeLimit = std::chrono::seconds(60));
    ~DeviceUsage();
    DeviceUsage(const DeviceUsage&) = delete;
    DeviceUsage& operator=(const DeviceUsage&) = delete;

    void bindEvents();
    void unbindEvents();
    void shutdown();

    DeviceUseFlow& useFlow() { return useFlow_; }
    AutoUseRules& autoUse() { return autoUse_; }
    DevicePasswords& passwords() { return passwords_; }
    ClientHooks& hooks() { return hooks_; }
    HookRunner& hookRunner() { return hookRunner_; }
    MainThreadTimers& timers() { return timers_; }

private:
    UsageHost& host_;
    MainThreadTimers timers_;
    HookRunner hookRunner_;
    DevicePasswords passwords_;
    ClientHooks hooks_;
    AutoUseRules autoUse_;
    DeviceUseFlow useFlow_;
};
