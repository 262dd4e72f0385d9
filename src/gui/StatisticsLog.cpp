#include "gui/StatisticsLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <wx/datetime.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>

#include "foundation/ConnectionLatencyStatisticPayload.h"
#include "foundation/TrustedLink.h"

namespace {
const mode_t kFileMode = 0644;

// The name with every control character (C0, DEL, C1) as a blank.
wxString printable(const wxString& name) {
    wxString out;
    out.reserve(name.length());
    for (wxUniChar c : name) {
        const wxUint32 code = c.GetValue();
        out += (code < 0x20 || (code >= 0x7f && code < 0xa0)) ? wxUniChar(' ') : c;
    }
    return out;
}

// Opens the file for appending; a file made here gets exactly kFileMode. An existing file is opened through
// a link only when the link belongs to root or this user. -1 when it cannot be opened.
int openForAppend(const wxString& path) {
    int fd = open(path.fn_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
    if (fd >= 0) {
        fchmod(fd, kFileMode);  // the creation mask may have taken bits away
        return fd;
    }
    if (errno != EEXIST) return -1;
    return TrustedLink::open(path, O_WRONLY | O_APPEND);
}
}  // namespace

wxString StatisticsLog::defaultPath() {
    return wxStandardPaths::Get().GetDocumentsDir() + wxFileName::GetPathSeparator() + fileName;
}

std::string StatisticsLog::line(const ConnectionLatencyStatisticPayload& sample, time_t when) {
    const wxString text = wxString::Format("%s,%s,%u,%f%s", wxDateTime(when).Format("%Y-%m-%d %H:%M:%S"),
                                           printable(sample.connectionName), unsigned(sample.connectionId),
                                           double(sample.latency), "\n");
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

bool StatisticsLog::append(const ConnectionLatencyStatisticPayload& sample) const {
    const int fd = openForAppend(path_);
    if (fd < 0) return false;
    const std::string text = line(sample, time(nullptr));
    if (write(fd, text.data(), text.size()) < 0) {
        // ignored: the next sample tries again
    }
    close(fd);
    return true;
}
