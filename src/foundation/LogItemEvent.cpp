/*
 * Fills the logged-item payload with copies of level, message and record information.
 */
#include "LogItemEvent.h"

LogItemEvent::LogItemEvent(unsigned long level, const wxString& msg, const wxLogRecordInfo& info)
    : level(level), msg(msg), info(info) {}

