// Budget: what the running evaluation has used of its ScriptLimits: steps, output bytes, wall-clock
// time, native stack, and (through the shared LiveBytes counter) the bytes all live values hold. The
// outermost entry from the host starts a fresh count; nested entries share it. The interpreter asks it
// after each piece of work and turns an overrun into an error the script cannot catch.
// Owned by the Interpreter; the engine's thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "admin/script/LiveBytes.h"
#include "admin/script/ScriptLimits.h"

namespace script {

class Budget {
public:
    enum class Overrun { None, Steps, Output, Live, Time, Stack };

    // What a throw costs, and each script frame or handler it unwinds, in steps: unwinding is work.
    static constexpr uint64_t kThrowSteps = 2000;
    static constexpr uint64_t kUnwindSteps = 2000;

    explicit Budget(const ScriptLimits& limits);

    const ScriptLimits& limits() const { return limits_; }
    const std::shared_ptr<LiveBytes>& live() const { return live_; }
    uint64_t steps() const { return steps_; }
    uint64_t outputBytes() const { return output_; }

    // Starts a fresh count of steps, output and time; `stackBase` is where the stack measure starts, and
    // the stack the thread has below it (less a reserve; StackBudget) bounds how deep scripts may nest.
    void start(const char* stackBase);

    // Adds `count` steps and says whether a limit is now over (steps, time, stack at `here`).
    Overrun charge(uint64_t count, const char* here) {
        steps_ += count;
        if (steps_ >= nextCheck_) {
            const Overrun overrun = checkSteps();
            if (overrun != Overrun::None) return overrun;
        }
        // The stack is measured from where the evaluation began, in whichever direction it grows.
        const uintptr_t at = reinterpret_cast<uintptr_t>(here);
        if (at < stackLow_ || at > stackHigh_) return Overrun::Stack;
        return Overrun::None;
    }
    // Before a copy of `bytes` that is made in one piece: Time when the clock is past the deadline, or when
    // at the pace of the copies made so far this one would end past it.
    Overrun beforeCopy(size_t bytes);
    // After such a copy, begun at `started`: learns the pace.
    void afterCopy(size_t bytes, std::chrono::steady_clock::time_point started);
    // The native stack an evaluation may use below its entry point (measured at start()).
    size_t stackLimit() const { return stackLimit_; }
    // Time when the clock is past the time limit (whatever the steps).
    Overrun checkTime() const {
        return limits_.maxMillis != 0 && std::chrono::steady_clock::now() > deadline_ ? Overrun::Time : Overrun::None;
    }
    // Adds steps without checking; the next charge() reports an overrun (used while unwinding).
    void chargeQuietly(uint64_t count) { steps_ += count; }
    // Counts `bytes` of output; Output when they would go over the limit (nothing is counted then), Time
    // when the clock is past the time limit.
    Overrun chargeOutput(uint64_t bytes);
    // Whether the live bytes are over the limit (checked where values grow, so that an engine whose
    // values still hold much stays usable for work that makes nothing new).
    bool liveOver() const { return live_->held > limits_.maxLiveBytes; }
    // Whether `bytes` more live bytes would go over the limit.
    bool liveRoomFor(size_t bytes) const { return bytes <= limits_.maxLiveBytes && live_->held <= limits_.maxLiveBytes - bytes; }

    // Moves the time limit later by `waited`: time the host spent waiting for the user does not count.
    void extendDeadline(std::chrono::steady_clock::duration waited) { deadline_ += waited; }

    // The message that names an overrun's limit.
    std::string message(Overrun overrun) const;

private:
    Overrun checkClock();
    // The step limit, then the clock when it is due; sets when to look again.
    Overrun checkSteps();

    ScriptLimits limits_;
    std::shared_ptr<LiveBytes> live_;
    uint64_t steps_ = 0;
    uint64_t output_ = 0;
    uint64_t nextClockCheck_ = 0;
    uint64_t nextCheck_ = 0;  // the fewest steps at which the step limit or the clock is due
    const char* stackBase_ = nullptr;
    size_t stackLimit_ = 0;
    uintptr_t stackLow_ = 0;   // the stack the evaluation may use: from stackBase_ less stackLimit_
    uintptr_t stackHigh_ = 0;  // to stackBase_ plus stackLimit_
    std::chrono::steady_clock::time_point deadline_;
    double nanosPerByte_ = 0;  // the pace of the last large copy (0: none measured yet)
};

}  // namespace script
