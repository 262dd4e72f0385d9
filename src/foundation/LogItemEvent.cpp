#include "LogItemEvent.h"

LogItemEvent::LogItemEvent(unsigned long level, const wxString& msg, const wxLogRecordInfo& info)
    : level(level), msg(msg), info(info) {}

LogItemEvent::LogItemEvent(const LogItemEvent& other) : wxObject() { copyIn(other); }

LogItemEvent& LogItemEvent::operator=(const LogItemEvent& other) {
    if (this != &other) copyIn(other);
    return *this;
}

void LogItemEvent::copyIn(const LogItemEvent& other) {
    level = other.level;
    msg = other.msg;
    info = other.info;  // wxLogRecordInfo's assignment copies its extra values deeply
}
