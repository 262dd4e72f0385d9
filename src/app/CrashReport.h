// CrashReport: what this program writes when it crashes: a backtrace of the crashing thread on standard
// error, between a head and a tail line.
#pragma once

namespace CrashReport {
// Asks the toolkit to call the application's fatal-exception hook, and loads the unwinder now so the crash
// path does not allocate for it. Main thread, at start. Nothing when built without the crash handler.
void install();
// Writes the report. Runs on the crashing thread, possibly inside a signal handler: async-signal-safe
// calls only.
void write();
}  // namespace CrashReport
