// CrashReport: what this program does when it crashes, and at the next start after a crash.
//
// The crash signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS) get a handler of this file, except a
// signal that already has one when the program starts (a sanitizer's, which then reports it itself). The
// handler runs once, on an alternate stack for the main thread (a stack overflow is reported too), and then
// lets the signal end the process as it would have without it.
//
// At the crash (on the crashing thread, inside the signal handler: async-signal-safe calls only, through
// CrashLog): the system-log records "Quorvane Client crashed, backtrace follows...", one "[bt]: <frame>"
// per frame of the call stack (innermost first, at most 16) and "Quorvane Client backtrace complete", at
// error priority; the frames also go to standard error. The crash message then goes where every reply of
// the run goes, as far as that is safe: over the "-r" file when the run has one (opened and written only,
// its path prepared at start); else standard error in a service, "-t" or console run; otherwise (a window)
// a marker file "<configuration file>.crashed" is written, and the next start shows that the last run ended
// in a crash. A "-r" file that cannot be written gets the message into the system log and the marker.
//
// A build with the tests (QV_CRASH_SWITCH) crashes on purpose once started when the environment variable
// QV_CRASH_ON_PURPOSE is "segv" or "abort"; other builds ignore it.
#pragma once

#include <string>

namespace CrashReport {

extern const char* const crashedText;         // the message at the crash
extern const char* const lastRunCrashedText;  // the message at the next start

// Makes the system-log socket and installs the handler. Main thread, at construction.
void install();
// Once the run mode and the configuration are known: the "-r" file (empty: none; a relative path is taken
// from the current folder now, a link of root or this user is resolved now), whether the message can go
// to standard error at the crash, and the marker file's path. Main thread.
void prepare(const std::string& replyPath, bool messageToStandardError, const std::string& markerPath);
// The marker file of a configuration file.
std::string markerPathFor(const std::string& configPath);
// True when the last run left the marker at `markerPath`; the marker is removed. Main thread.
bool lastRunCrashed(const std::string& markerPath);
// Writes the report. Runs on the crashing thread inside the signal handler.
void write();
// Crashes now when a build with the tests was asked to (see above); otherwise nothing.
void crashIfAskedTo();

}  // namespace CrashReport
