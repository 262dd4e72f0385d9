// LogSetup: chooses and installs the process's log target from the "-l" value and the run mode.
// Main thread only.
#pragma once

#include <wx/string.h>

class CustomLog;
class TimerService;

namespace LogSetup {
// A file target for a path, the system log for "OSEventLog" (or no name in daemon mode), else the
// in-memory target that feeds the log viewer. The caller owns the result until activate(). A system log
// that cannot be reached is said once, on standard error, before its target is made. A file target's
// held-back counts are written by a timer of `timers`.
CustomLog* createTarget(const wxString& logName, bool daemonMode, TimerService& timers);
// Makes `target` the toolkit's active log target and the receiver of worker threads' records (LogRelay);
// the toolkit deletes it at process end.
void activate(CustomLog* target);
// True when `target` writes to the system log.
bool isSystemLog(const CustomLog* target);
// Detaches `target` from the toolkit (when still active) before an early process exit; flushes it.
void release(CustomLog* target);
}  // namespace LogSetup
