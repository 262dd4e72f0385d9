// CrashLog: writes a crash report from inside a signal handler: records to the system log as datagrams in
// the local syslog form "<PRI>Mmm dd hh:mm:ss IDENT[PID]: TEXT", the call stack one frame a record, lines
// to standard error, a small marker file and the reply file of the run.
//
// prepare() runs on the main thread at start: it makes the datagram socket and its address (the socket
// named by the environment variable QV_SYSTEM_LOG_SOCKET, else "/dev/log"), reads the local time offset and
// loads the unwinder, so that nothing on the crash path allocates or takes a lock of ours. Every other
// function uses async-signal-safe calls only (clock_gettime, sendto, write, open, close) and fixed
// buffers of this file; a text longer than a record is cut. Not reentrant: one crashing thread at a time.
#pragma once

#include <cstddef>

class CrashLog {
public:
    static constexpr size_t maxFrames = 16;
    static constexpr size_t maxPathBytes = 4096;

    // Main thread, at start. `identity` is the record's tag (a literal; kept, not copied).
    static void prepare(const char* identity);
    // The marker file written by writeMarker (empty: none). Main thread; before any crash can use it.
    static void setMarkerPath(const char* path);
    // The reply file written by writeReply (empty: none): the file itself, a link already resolved (a link
    // at the path is not followed at the crash). Main thread; before any crash can use it.
    static void setReplyPath(const char* path);

    // One record at syslog priority `priority` (3 = error). Dropped when no log listens.
    static void record(int priority, const char* text);
    // The current call stack, at most maxFrames frames, innermost first: one record "<prefix><frame>" each,
    // the frame as "module(symbol+0xoffset) [0xaddress]", each also written to standard error.
    static void recordBacktrace(int priority, const char* prefix);
    // Writes `text` and a line end to standard error.
    static void toStandardError(const char* text);
    // Creates (or empties) the marker file, owner-only, holding `text`. Nothing when no path is set.
    static void writeMarker(const char* text);
    // Creates (or empties) the reply file (mode 0666 less the creation mask, as every reply writes it),
    // holding `text` and a line end. False when no path is set or the file could not be written whole.
    static bool writeReply(const char* text);
};
