/*
 * Builds each crash record in a fixed buffer on the stack and sends it to the system log through
 * state in file-scope globals, which prepare() and the path setters fill on the main thread before
 * any crash. record() formats the syslog line, connects the datagram socket on first use and sends
 * without blocking, waiting only within one budget that all records of the report share.
 * recordBacktrace() turns each stack frame into one record and one standard-error line by way of
 * dladdr. Marker and reply files are written whole, and a link at their path is not followed.
 */
#include "platform/CrashLog.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int userFacility = 1 << 3;  // LOG_USER
constexpr size_t recordBytes = 1024;
constexpr int waitBudgetMs = 2000;  // for a log that takes records slowly, over the whole report

int logSocket = -1;
bool logConnected = false;
// Grows by 50 for each wait and is never reset, so the 2000 ms cover the whole report: at most 40
// waits in all.
int waitedMs = 0;
sockaddr_un logAddress{};
const char* identityText = "";
long utcOffsetSeconds = 0;
char markerPath[CrashLog::maxPathBytes] = {};
char replyPath[CrashLog::maxPathBytes] = {};

// A text built in a fixed buffer; what does not fit is cut.
struct FixedText {
    char bytes[recordBytes];
    size_t length = 0;

    // The text stops at 1024 bytes and is not null-terminated; a caller that needs a C string ends
    // it itself.
    void add(const char* text) {
        while (text && *text && length < sizeof bytes) bytes[length++] = *text++;
    }
    void addChar(char c) {
        if (length < sizeof bytes) bytes[length++] = c;
    }
    // Digits come out lowest first and are then added in reverse. Short values are padded to
    // minDigits: 7 with minDigits 2 becomes "07".
    void addDecimal(unsigned long value, size_t minDigits = 1) {
        char digits[24];
        size_t n = 0;
        do {
            digits[n++] = char('0' + value % 10);
            value /= 10;
        } while (value && n < sizeof digits);
        while (n < minDigits && n < sizeof digits) digits[n++] = '0';
        while (n) addChar(digits[--n]);
    }
    void addHex(uintptr_t value) {
        static const char hex[] = "0123456789abcdef";
        add("0x");
        // Two hex digits per byte are enough for any value; 0 still gives "0x0".
        char digits[2 * sizeof value];
        size_t n = 0;
        do {
            digits[n++] = hex[value & 15];
            value >>= 4;
        } while (value);
        while (n) addChar(digits[--n]);
    }
};

// "Mmm dd hh:mm:ss" of the local time, from the offset read at start (days to a civil date by hand).
void addTimestamp(FixedText& text) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long seconds = static_cast<long long>(now.tv_sec) + utcOffsetSeconds;
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    // C++ division truncates toward zero, so a time before the epoch has a negative rest. For
    // example, seconds -1 gives days 0 and rest -1, which becomes days -1 and rest 86399, that is
    // 23:59:59 of the day before.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    // Rounds toward minus infinity for negative day counts.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long monthIndex = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    // The year is counted from March in this calculation, so index 0 is March and 9 is December;
    // indexes 10 and 11 become January and February.
    const long long month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    text.add(months[month - 1]);
    text.addChar(' ');
    if (day < 10) text.addChar(' ');
    text.addDecimal(static_cast<unsigned long>(day));
    text.addChar(' ');
    text.addDecimal(static_cast<unsigned long>(rest / 3600), 2);
    text.addChar(':');
    text.addDecimal(static_cast<unsigned long>(rest / 60 % 60), 2);
    text.addChar(':');
    text.addDecimal(static_cast<unsigned long>(rest % 60), 2);
}

bool writeAll(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        const ssize_t n = write(fd, bytes, length);
        // A signal can interrupt the write before any bytes go out; it is simply retried. A return
        // of 0 counts as failure so the loop cannot spin.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Creates (or empties) the file at `path` with `mode` (less the creation mask) and writes `text` and
// `ending` into it; a link at the path is not followed. True when all of it was written.
bool writeFile(const char* path, mode_t mode, const char* text, const char* ending) {
    if (!path[0]) return false;
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    // The file is closed even when a write failed; the result is true only when both parts were
    // written and close succeeded.
    const bool written = writeAll(fd, text, std::strlen(text)) && writeAll(fd, ending, std::strlen(ending));
    return close(fd) == 0 && written;
}

void copyPath(char (&target)[CrashLog::maxPathBytes], const char* path) {
    const size_t length = path ? std::strlen(path) : 0;
    // A path too long for the buffer leaves the previous path in place. A null path stores an
    // empty path, which turns the file off.
    if (length >= sizeof target) return;
    std::memcpy(target, path ? path : "", length + 1);
}

// "module(symbol+0xoffset) [0xaddress]", as backtrace_symbols writes a frame.
void addFrame(FixedText& text, void* address) {
    Dl_info info{};
    const bool known = dladdr(address, &info) != 0;
    text.add(known && info.dli_fname ? info.dli_fname : "??");
    text.addChar('(');
    if (known && info.dli_sname) {
        text.add(info.dli_sname);
        text.addChar('+');
        text.addHex(reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_saddr));
    } else if (known && info.dli_fbase) {
        text.addChar('+');
        text.addHex(reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_fbase));
    }
    text.add(") [");
    text.addHex(reinterpret_cast<uintptr_t>(address));
    text.addChar(']');
}

}  // namespace

void CrashLog::prepare(const char* identity) {
    identityText = identity;
    const char* path = std::getenv("QV_SYSTEM_LOG_SOCKET");
    if (!path || !*path) path = "/dev/log";
    logAddress.sun_family = AF_UNIX;
    // A path that does not fit leaves sun_path empty, and then record() drops everything.
    if (std::strlen(path) < sizeof logAddress.sun_path) std::strcpy(logAddress.sun_path, path);
    // Made only once, so a second prepare() keeps the existing socket.
    if (logSocket < 0) logSocket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const time_t now = time(nullptr);
    tm local{};
    // The offset is read once, so a daylight-saving change after start does not show in the
    // records.
    if (localtime_r(&now, &local)) utcOffsetSeconds = local.tm_gmtoff;
    void* warmUp[1];
    backtrace(warmUp, 1);  // loads the unwinder now
    Dl_info info;
    // The result is not used; the call only makes dladdr's first use happen here rather than
    // during the crash.
    dladdr(reinterpret_cast<void*>(&CrashLog::prepare), &info);
}

void CrashLog::setMarkerPath(const char* path) { copyPath(markerPath, path); }

void CrashLog::setReplyPath(const char* path) { copyPath(replyPath, path); }

void CrashLog::record(int priority, const char* text) {
    // Nothing is sent when prepare() never ran, the socket could not be made or no address was
    // stored.
    if (logSocket < 0 || !logAddress.sun_path[0]) return;
    FixedText line;
    line.addChar('<');
    // The priority is masked to 0..7 and ORed with the user facility: priority 3 gives "<11>".
    line.addDecimal(static_cast<unsigned long>(userFacility | (priority & 7)));
    line.addChar('>');
    addTimestamp(line);
    line.addChar(' ');
    line.add(identityText);
    line.addChar('[');
    line.addDecimal(static_cast<unsigned long>(getpid()));
    line.add("]: ");
    line.add(text);
    // Connected, so that a full queue of the log can be waited for (a little: a hung log must not hold the
    // crash).
    if (!logConnected)
        logConnected = connect(logSocket, reinterpret_cast<sockaddr*>(&logAddress), sizeof logAddress) == 0;
    // A failed connect is tried again on the next record.
    if (!logConnected) return;
    while (send(logSocket, line.bytes, line.length, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EAGAIN &&
           waitedMs < waitBudgetMs) {
        pollfd writable{logSocket, POLLOUT, 0};
        // Each wait is counted as the full 50 ms even when poll returns sooner.
        poll(&writable, 1, 50);
        waitedMs += 50;
    }
}

void CrashLog::recordBacktrace(int priority, const char* prefix) {
    void* frames[maxFrames];
    const int count = backtrace(frames, static_cast<int>(maxFrames));
    for (int i = 0; i < count; ++i) {
        FixedText frame;
        frame.add(prefix);
        addFrame(frame, frames[i]);
        // A full buffer loses its last byte to the terminator, so the frame is cut to 1023
        // characters.
        frame.bytes[frame.length < sizeof frame.bytes ? frame.length : sizeof frame.bytes - 1] = '\0';
        record(priority, frame.bytes);
        toStandardError(frame.bytes);
    }
}

void CrashLog::toStandardError(const char* text) {
    writeAll(STDERR_FILENO, text, std::strlen(text));
    writeAll(STDERR_FILENO, "\n", 1);
}

void CrashLog::writeMarker(const char* text) { writeFile(markerPath, 0600, text, ""); }

bool CrashLog::writeReply(const char* text) { return writeFile(replyPath, 0666, text, "\n"); }
