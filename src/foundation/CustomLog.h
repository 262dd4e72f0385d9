// CustomLog: base of the log targets (file, in-memory, system log). The core installs exactly one with
// wxLog::SetActiveTarget (and LogRelay::setTarget). Records of the main thread arrive from wxLog on the
// main thread; records of worker threads arrive through LogRelay on the thread that makes them, one at a
// time (the relay's lock), so a target guards the state that its clear handler shares with them.
//
// The target binds EVT_CLEAR_LOG (43) on the application object to the virtual handleClearLog while
// it lives (only when the application object exists at construction). Handlers do not Skip().
// `mutex` is for the derived targets' own state.
#pragma once

#include <wx/event.h>
#include <wx/log.h>
#include <wx/object.h>
#include <wx/thread.h>
#include "EventBus.h"

class CustomLog : public wxLog, public wxObject {
public:
    CustomLog();
    ~CustomLog() override;

    // Binds / unbinds EVT_CLEAR_LOG; both may be called more than once.
    void bindEvents();
    void unbindEvents();

    // Clears the target's records (main thread, from EVT_CLEAR_LOG).
    virtual void handleClearLog(wxThreadEvent& event) = 0;

    // Takes one finished record (already prefixed by wxLog) from LogRelay, on the logging thread.
    void deliver(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) { DoLogRecord(level, msg, info); }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override = 0;

    mutable wxMutex mutex;

private:
    bool bound = false;
    Bus::Subscriptions subscriptions_;  // every binding of this object; unbinds itself last
};
