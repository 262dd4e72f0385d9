/*
 * Keeps the running evaluation's counts against its ScriptLimits. start() resets steps and output,
 * fixes a stack window around the entry point and sets the deadline. The inline charge() calls
 * checkSteps() only once steps reach nextCheck_, the nearer of the next clock reading and one past
 * the step limit, so the clock is read rarely. Copies made in one piece are timed by afterCopy(),
 * so that beforeCopy() can refuse one expected to end past the deadline.
 */
#include "admin/script/Budget.h"

#include <algorithm>

#include "admin/script/StackBudget.h"

namespace script {
namespace {
// A time overrun is noticed up to this many steps after the deadline, in exchange for not reading
// the clock on every step.
constexpr uint64_t kStepsBetweenClockChecks = 4096;
}

Budget::Budget(const ScriptLimits& limits) : limits_(limits), live_(std::make_shared<LiveBytes>()) {}

void Budget::start(const char* stackBase) {
    steps_ = 0;
    output_ = 0;
    stackBase_ = stackBase;
    // The limit is the smaller of the configured one and the stack the thread actually has below
    // the base.
    stackLimit_ = std::min(limits_.maxStackBytes, StackBudget::below(stackBase));
    const uintptr_t base = reinterpret_cast<uintptr_t>(stackBase);
    // The bounds are clamped at 0 and UINTPTR_MAX so that a base near either end of the address
    // space cannot wrap. The window spans both sides because the growth direction is not assumed.
    stackLow_ = base > stackLimit_ ? base - stackLimit_ : 0;
    stackHigh_ = base < UINTPTR_MAX - stackLimit_ ? base + stackLimit_ : UINTPTR_MAX;
    nextClockCheck_ = kStepsBetweenClockChecks;
    // One past maxSteps because the limit is over only when steps exceed it. UINT64_MAX means no
    // limit and must not wrap to 0, which would make every charge check.
    nextCheck_ = std::min<uint64_t>(nextClockCheck_, limits_.maxSteps == UINT64_MAX ? UINT64_MAX : limits_.maxSteps + 1);
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits_.maxMillis);
}

Budget::Overrun Budget::checkSteps() {
    if (steps_ > limits_.maxSteps) return Overrun::Steps;
    Overrun overrun = Overrun::None;
    if (steps_ >= nextClockCheck_) overrun = checkClock();
    // Recomputed after checkClock(), which may have moved nextClockCheck_ forward.
    nextCheck_ = std::min<uint64_t>(nextClockCheck_, limits_.maxSteps == UINT64_MAX ? UINT64_MAX : limits_.maxSteps + 1);
    return overrun;
}

Budget::Overrun Budget::checkClock() {
    nextClockCheck_ = steps_ + kStepsBetweenClockChecks;
    // maxMillis 0 means no time limit; the clock is still read only to schedule the next check.
    if (limits_.maxMillis != 0 && std::chrono::steady_clock::now() > deadline_) return Overrun::Time;
    return Overrun::None;
}

Budget::Overrun Budget::beforeCopy(size_t bytes) {
    // With no time limit, no copy is refused.
    if (limits_.maxMillis == 0) return Overrun::None;
    const auto now = std::chrono::steady_clock::now();
    if (now > deadline_) return Overrun::Time;
    const double left = std::chrono::duration<double, std::nano>(deadline_ - now).count();
    // At a measured 2 ns per byte, a 10,000,000-byte copy is predicted to take 20 ms and is
    // refused when less time is left. Before any copy has been measured the pace is 0, so only a
    // passed deadline refuses.
    return nanosPerByte_ * double(bytes) > left ? Overrun::Time : Overrun::None;
}

void Budget::afterCopy(size_t bytes, std::chrono::steady_clock::time_point started) {
    const double took = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started).count();
    // Only the latest copy sets the pace; earlier ones are forgotten.
    if (bytes > 0) nanosPerByte_ = took / double(bytes);
}

Budget::Overrun Budget::chargeOutput(uint64_t bytes) {
    // Written with a subtraction so that output_ + bytes cannot overflow. With a limit of 100 and
    // 90 already counted, 20 bytes fail (90 > 80) and 10 pass.
    if (bytes > limits_.maxOutputBytes || output_ > limits_.maxOutputBytes - bytes) return Overrun::Output;
    output_ += bytes;
    // A host function that writes (a log) asks the clock too, so that its calls end at the time limit.
    return checkClock();
}

std::string Budget::message(Overrun overrun) const {
    switch (overrun) {
        case Overrun::Steps: return "step limit of " + std::to_string(limits_.maxSteps) + " reached";
        case Overrun::Output: return "output limit of " + std::to_string(limits_.maxOutputBytes) + " bytes reached";
        case Overrun::Live: return "memory limit of " + std::to_string(limits_.maxLiveBytes) + " bytes reached";
        case Overrun::Time: return "time limit of " + std::to_string(limits_.maxMillis) + " ms reached";
        case Overrun::Stack:
            // The stack limit is shown in KiB, rounded down.
            return "script nested too deeply: its calls and expressions used the " + std::to_string(stackLimit_ >> 10) +
                   " KiB of stack this thread has for it";
        case Overrun::None: break;
    }
    return "";
}

}  // namespace script
