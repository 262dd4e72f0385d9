#include "FileCustomLog.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include <wx/datetime.h>

#include "EventBus.h"
#include "foundation/Translations.h"
#include "LogLineText.h"
#include "MessageBoxEvent.h"
#include "foundation/MessageBoxStyle.h"
#include "foundation/TrustedLink.h"

namespace {
const int64_t kErrorBoxStyle = MessageBoxStyle::error;

wxString now() { return wxDateTime::Now().Format("%Y-%m-%d %H:%M:%S"); }

}  // namespace

FileCustomLog::FileCustomLog(const wxString& path, TimerService& timers)
    : path(path), openPath(path), lineEnd("\n"), flushTimer(timers.idle([this] { flushDue(); })) {
    // A link that is there at start, of root or this user, is the user's choice and is followed once,
    // now; the file it names is what every later open uses. Another user's link is never followed, and no
    // later open follows a link (one planted after start included).
    const TrustedLink::Result target = TrustedLink::resolve(path);
    if (target.kind == TrustedLink::Kind::Followed) openPath = target.file;
    openLog();
}

FileCustomLog::~FileCustomLog() {
    unbindEvents();
    stopFlushes();
    closeLog();
}

const char* FileCustomLog::levelPrefix(unsigned long level) {
    switch (level) {
        case wxLOG_FatalError: return "FATAL :";
        case wxLOG_Error: return "ERROR :";
        case wxLOG_Warning: return "WARN  :";
        default: return "INFO  :";
    }
}

void FileCustomLog::openLog() {
    closeLog();
    fd = ::open(openPath.fn_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        postOpenFailure(errno);
        return;
    }
    writeLine(wxString::Format("%s %s%s%s", now(), "INFO  :", "Log Started", lineEnd));
}

void FileCustomLog::closeLog() {
    if (fd < 0) return;
    writeFiltered(repeats.drain());
    ::fdatasync(fd);
    ::close(fd);
    fd = -1;
}

void FileCustomLog::handleClearLog(wxThreadEvent&) {
    wxMutexLocker lock(mutex);
    // Emptied in place: the path is neither deleted nor opened again, so nothing planted there is followed.
    if (fd < 0 || ::ftruncate(fd, 0) != 0) {
        openLog();
        return;
    }
    repeats.drain();  // the counts of lines cleared away go with them
    writeLine(wxString::Format("%s %s%s%s", now(), "INFO  :", "Log Started", lineEnd));
}

void FileCustomLog::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) {
    wxMutexLocker lock(mutex);
    if (fd < 0) return;
    const std::vector<RepeatedLineFilter::Line> lines =
        repeats.admit(level, LogLineText::escaped(msg), RepeatedLineFilter::Clock::now());
    writeFiltered(lines);
    if (lines.empty()) armFlush();  // nothing to write: the line was counted
    syncNowAndThen();
}

void FileCustomLog::armFlush() {
    const std::optional<RepeatedLineFilter::Clock::time_point> due = repeats.nextDue();
    if (flushStopping || !due || *due >= flushAt) return;
    flushAt = *due;
    flushTimer.armAt(*due);
}

void FileCustomLog::flushDue() {
    wxMutexLocker lock(mutex);
    const std::vector<RepeatedLineFilter::Line> lines = repeats.due(RepeatedLineFilter::Clock::now());
    if (fd >= 0) writeFiltered(lines);
    flushAt = RepeatedLineFilter::Clock::time_point::max();
    armFlush();
}

void FileCustomLog::stopFlushes() {
    {
        wxMutexLocker lock(mutex);
        flushStopping = true;
    }
    flushTimer.cancel();  // not under the mutex: a flush under way takes it
}

void FileCustomLog::writeFiltered(const std::vector<RepeatedLineFilter::Line>& lines) {
    for (const RepeatedLineFilter::Line& line : lines) writeLine(now() + " " + levelPrefix(line.level) + line.text + lineEnd);
}

// Syncs the file to the device when the last sync is a second old; a flood of lines costs one sync a second.
void FileCustomLog::syncNowAndThen() {
    const auto at = RepeatedLineFilter::Clock::now();
    if (at - lastSync < std::chrono::seconds(1)) return;
    ::fdatasync(fd);
    lastSync = at;
}

// Writes the whole line; a failure drops the line silently (logging it would come back here).
void FileCustomLog::writeLine(const wxString& line) {
    const wxScopedCharBuffer utf8 = line.utf8_str();
    const char* data = utf8.data();
    size_t left = utf8.length();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        left -= static_cast<size_t>(written);
    }
}

void FileCustomLog::postOpenFailure(int error) {
    const wxString text =
        wxString::Format(Translations::getString("LOGFILE_OPEN_ERROR_MSG"), path, wxString::Format("%d", error));
    Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(MessageBoxEvent(text, kErrorBoxStyle));
}
