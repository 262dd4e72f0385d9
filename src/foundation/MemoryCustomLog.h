// MemoryCustomLog: log target that keeps the most recent records in memory (at most kMaxRecords,
// dropping the oldest) and posts each one as EVT_LOGGED_ITEM (40) for the log viewer. A clear
// empties the list and posts EVT_LOG_CLEARED (44).
//
// Threading: records and clears arrive on the main thread; the list is guarded by the base's mutex,
// so the query functions may run on any thread.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "CustomLog.h"
#include "LogItem.h"

class MemoryCustomLog : public CustomLog {
public:
    static constexpr std::size_t kMaxRecords = 10000;

    MemoryCustomLog();
    ~MemoryCustomLog() override;

    void handleClearLog(wxThreadEvent& event) override;

    std::size_t recordCount() const;
    // A copy of the kept records, oldest first.
    std::vector<LogItem> records() const;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;

private:
    std::deque<LogItem> items;
};
