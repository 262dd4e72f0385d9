/*
 * Limits refusal log lines to one per interval. Each call counts a refusal, but a line is written
 * only when none was written within the interval, and that line gives the number held back since
 * the previous one.
 */
#include "discovery/RefusalLog.h"

#include <wx/log.h>

bool RefusalLog::refused(const wxString& text, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++total_;
    if (logged_ && now - lastLine_ < interval_) {
        ++unlogged_;
        return false;
    }
    if (unlogged_ > 0)
        wxLogMessage("%s (%zu more since the last line)", text, unlogged_);
    else
        wxLogMessage("%s", text);
    logged_ = true;
    lastLine_ = now;
    unlogged_ = 0;
    return true;
}

size_t RefusalLog::total() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
}
