/*
 * Keeps the latest log records in a bounded queue under a mutex and announces each new record and
 * each clearing on the bus; readers get copies.
 */
#include "MemoryCustomLog.h"

#include "EventBus.h"
#include "LogItemEvent.h"
#include "LogLineText.h"

MemoryCustomLog::MemoryCustomLog() = default;

MemoryCustomLog::~MemoryCustomLog() { unbindEvents(); }

void MemoryCustomLog::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) {
    wxMutexLocker lock(mutex);
    // When the queue is full, the oldest record makes room, so the store never holds more than
    // kMaxRecords.
    if (items.size() >= kMaxRecords) items.pop_front();
    const wxString line = LogLineText::escaped(msg);
    items.emplace_back(level, line, info);
    // Posting while the lock is held keeps the event order the same as the store order across
    // threads.
    Bus::post<EVT_LOGGED_ITEM>(LogItemEvent(level, line, info));
}

void MemoryCustomLog::handleClearLog(wxThreadEvent&) {
    wxMutexLocker lock(mutex);
    items.clear();
    Bus::postSignal<EVT_LOG_CLEARED>();
}

std::size_t MemoryCustomLog::recordCount() const {
    wxMutexLocker lock(mutex);
    return items.size();
}

std::vector<LogItem> MemoryCustomLog::records() const {
    wxMutexLocker lock(mutex);
    return std::vector<LogItem>(items.begin(), items.end());
}
