// LogRelay: hands the log records of worker threads straight to the process's log target, on the thread
// that makes them, so they are written at once (and survive a crash) instead of waiting in the toolkit.
//
// The toolkit keeps records made on threads without a thread-specific target in a buffer that only the
// main thread empties, and only when its loop goes idle; a loop that wakes for a queued event handles the
// event and sleeps again without going idle, so a record followed by an event could wait for minutes.
// An attached thread has the relay as its thread-specific target: each record is delivered to the
// installed CustomLog under the relay's lock (the targets guard their own state for this).
//
// Threading: attachThisThread() and onWorkerWake() on any thread; setTarget()/forget() on the main thread.
// The relay itself lives to the end of the process (threads keep pointing at it); a record arriving with
// no target installed is dropped, as the toolkit drops records when it has none.
#pragma once

#include <wx/log.h>

class CustomLog;

class LogRelay : public wxLog {
public:
    // Makes `target` the receiver of relayed records (nullptr: none).
    static void setTarget(CustomLog* target);
    // Stops relaying to `target` if it is the installed one (its destructor calls this).
    static void forget(CustomLog* target);

    // Sends this thread's later records through the relay. No effect on the main thread or when called again.
    static void attachThisThread();
    // For the application's wake-up hook (the toolkit wakes the main thread after buffering a record and
    // for every queued event): attaches an unattached worker thread and has the main thread hand on, as
    // a queued call, whatever it already left in the toolkit's buffer.
    static void onWorkerWake();

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;

private:
    LogRelay() = default;
    static LogRelay& instance();
};
