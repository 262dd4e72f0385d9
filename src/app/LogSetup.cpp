/*
 * Chooses the log target from the "-l" value and the run mode, installs it for the toolkit and for
 * worker threads, and takes it down again before an early exit.
 */
#include "app/LogSetup.h"

#include <cstdio>

#include <wx/log.h>

#include "foundation/CustomLog.h"
#include "foundation/FileCustomLog.h"
#include "foundation/LogRelay.h"
#include "foundation/MemoryCustomLog.h"
#include "foundation/PosixEventLog.h"
#include "foundation/ProductInfo.h"

namespace LogSetup {

CustomLog* createTarget(const wxString& logName, bool daemonMode, TimerService& timers) {
    if (!logName.empty() && logName != "OSEventLog") return new FileCustomLog(logName, timers);
    // Reached with "OSEventLog", or with no name in daemon mode; the target is made even after the
    // warning that the system log is unreachable.
    if (logName == "OSEventLog" || daemonMode) {
        if (!PosixEventLog::reachable())
            std::fprintf(stderr,
                         "%s: the system log cannot be reached (%s): the log records of this run are lost; "
                         "start it with -l <file> to keep them\n",
                         ProductInfo::clientName, PosixEventLog::socketPath);
        return new PosixEventLog();
    }
    return new MemoryCustomLog();
}

bool isSystemLog(const CustomLog* target) { return dynamic_cast<const PosixEventLog*>(target) != nullptr; }

void activate(CustomLog* target) {
    wxLog::SetActiveTarget(target);
    LogRelay::setTarget(target);
}

// Leaves the relay first so worker threads stop writing to it, and stops being the toolkit's
// target before deletion so no dangling pointer stays active.
void release(CustomLog* target) {
    if (!target) return;
    LogRelay::forget(target);
    target->Flush();
    if (wxLog::GetActiveTarget() == target) wxLog::SetActiveTarget(nullptr);
    delete target;
}

}  // namespace LogSetup
