#include "PosixEventLog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cstring>

#include "LogLineText.h"

const char* const PosixEventLog::socketPath = "/dev/log";

bool PosixEventLog::reachable(const char* path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path) return false;
    std::strcpy(address.sun_path, path);
    // The C library's syslog tries a datagram socket first, then a stream socket.
    for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
        const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (connected) return true;
    }
    return false;
}

// Facility LOG_USER: the default facility for programs (glibc would file a 0 under the kernel's).
PosixEventLog::PosixEventLog() { openlog("Quorvane Client", LOG_CONS, LOG_USER); }

PosixEventLog::~PosixEventLog() {
    unbindEvents();
    closelog();
}

void PosixEventLog::handleClearLog(wxThreadEvent&) {}

void PosixEventLog::DoLogRecord(wxLogLevel, const wxString& msg, const wxLogRecordInfo&) {
    const wxString line = LogLineText::escaped(msg);  // utf8_str() may point into it: keep it alive
    const wxScopedCharBuffer utf8 = line.utf8_str();
    syslog(LOG_ALERT, "%s", utf8.data() ? utf8.data() : "");
}
