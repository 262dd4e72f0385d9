#include "LogRelay.h"

#include <mutex>

#include <wx/app.h>
#include <wx/thread.h>

#include "CustomLog.h"

namespace {
std::mutex relayLock;
CustomLog* installed = nullptr;  // guarded by relayLock
thread_local bool attached = false;
}  // namespace

LogRelay& LogRelay::instance() {
    static LogRelay* relay = new LogRelay;  // never deleted: attached threads may log until the process ends
    return *relay;
}

void LogRelay::setTarget(CustomLog* target) {
    std::lock_guard<std::mutex> lock(relayLock);
    installed = target;
}

void LogRelay::forget(CustomLog* target) {
    std::lock_guard<std::mutex> lock(relayLock);
    if (installed == target) installed = nullptr;
}

void LogRelay::attachThisThread() {
    if (attached || wxThread::IsMain()) return;
    attached = true;
    wxLog::SetThreadActiveTarget(&instance());
}

void LogRelay::onWorkerWake() {
    if (attached || wxThread::IsMain()) return;
    attachThisThread();
    // The toolkit's own wake-up for a buffered record does not make the main loop flush it (see the
    // header): a queued call does. Queuing wakes the loop again and comes back here, attached by now.
    if (wxAppConsole* app = wxAppConsole::GetInstance()) app->CallAfter([] { wxLog::FlushActive(); });
}

void LogRelay::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) {
    std::lock_guard<std::mutex> lock(relayLock);
    if (installed) installed->deliver(level, msg, info);
}
