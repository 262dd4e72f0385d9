/*
 * Installs a one-shot handler for the crash signals and decides, once the run is configured, where
 * the crash message goes. install() runs first: it prepares the log and an alternate stack and
 * hooks each signal that has no handler yet. prepare() later stores the reply file and marker
 * paths in CrashLog and sets two flags. write() reads those flags inside the handler.
 * lastRunCrashed() checks for, and removes, the marker an earlier write() left behind.
 */
#include "app/CrashReport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "foundation/TrustedLink.h"
#include "platform/CrashLog.h"

namespace {

// The priority passed to every CrashLog::record call in this file, which is syslog's error level.
constexpr int errorPriority = 3;  // LOG_ERR
constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS};
// These flags are set on the main thread by prepare() and read by write() inside the handler;
// volatile sig_atomic_t is the type a handler may read.
volatile sig_atomic_t messageToStandardErrorAtCrash = 0;
volatile sig_atomic_t replyFileAtCrash = 0;
// Lets a second crash signal, for example from another thread during the report, skip the report
// and only raise again.
volatile sig_atomic_t crashing = 0;
// 64 KiB of handler stack, so that an overflow of the main thread's stack can still be reported.
alignas(16) char alternateStack[64 * 1024];

// Reports once; the handler was reset to the default on entry, so the signal raised again ends the process.
void onCrashSignal(int signalNumber) {
    if (!crashing) {
        crashing = 1;
        CrashReport::write();
    }
    // SA_RESETHAND restored SIG_DFL before entry, so this raise ends the process with the original
    // signal.
    raise(signalNumber);
}

bool hasHandler(int signalNumber) {
    struct sigaction current {};
    // A signal whose disposition cannot be read counts as handled and is left alone.
    if (sigaction(signalNumber, nullptr, &current) != 0) return true;
    // For example, a signal set to SIG_IGN or to a sanitizer's handler returns true, and install()
    // keeps that disposition.
    return (current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL;
}

}  // namespace

const char* const CrashReport::crashedText =
    "Unfortunately Quorvane Client has crashed.\n\nPlease see syslog for more information.";
const char* const CrashReport::lastRunCrashedText =
    "The last run of Quorvane Client ended in a crash.\n\nPlease see syslog for more information.";

void CrashReport::install() {
    CrashLog::prepare("Quorvane Client");
    stack_t stack{};
    // An alternate stack is set only when none exists yet; an existing one is kept.
    if (sigaltstack(nullptr, &stack) == 0 && (stack.ss_flags & SS_DISABLE)) {  // a sanitizer may have one
        stack.ss_sp = alternateStack;
        stack.ss_size = sizeof alternateStack;
        stack.ss_flags = 0;
        sigaltstack(&stack, nullptr);
    }
    struct sigaction action {};
    action.sa_handler = onCrashSignal;
    // SA_RESETHAND gives the one-shot behaviour that onCrashSignal relies on, and SA_ONSTACK runs
    // it on alternateStack.
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : crashSignals)
        if (!hasHandler(signalNumber)) sigaction(signalNumber, &action, nullptr);
}

void CrashReport::prepare(const std::string& replyPath, bool messageToStandardError, const std::string& markerPath) {
    std::string replyFile;
    if (!replyPath.empty()) {
        replyFile = std::string(TrustedLink::resolve(wxString::FromUTF8(replyPath.c_str())).file.utf8_str());
        char folder[CrashLog::maxPathBytes];
        // A relative path is made absolute now; for example, "reply.txt" started in "/home/x"
        // becomes "/home/x/reply.txt", so the crash-time write does not depend on the folder at
        // that time.
        if (replyFile[0] != '/' && getcwd(folder, sizeof folder)) replyFile = std::string(folder) + "/" + replyFile;
    }
    CrashLog::setReplyPath(replyFile.c_str());
    replyFileAtCrash = replyFile.empty() ? 0 : 1;
    CrashLog::setMarkerPath(markerPath.c_str());
    messageToStandardErrorAtCrash = messageToStandardError ? 1 : 0;
}

std::string CrashReport::markerPathFor(const std::string& configPath) {
    return configPath.empty() ? std::string() : configPath + ".crashed";
}

bool CrashReport::lastRunCrashed(const std::string& markerPath) {
    struct stat st;
    // An empty path or a missing marker gives false and removes nothing.
    if (markerPath.empty() || lstat(markerPath.c_str(), &st) != 0) return false;
    unlink(markerPath.c_str());
    // The marker is unlinked whatever it is, so it is reported at most once, but it counts only as
    // a regular file owned by this effective user; lstat means a symlink never counts.
    return S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

void CrashReport::write() {
    CrashLog::record(errorPriority, "Quorvane Client crashed, backtrace follows...");
    CrashLog::toStandardError("Quorvane Client crashed, backtrace follows...");
    CrashLog::recordBacktrace(errorPriority, "[bt]: ");
    CrashLog::record(errorPriority, "Quorvane Client backtrace complete");
    CrashLog::toStandardError("Quorvane Client backtrace complete");
    if (replyFileAtCrash) {
        // A successful reply ends here without a marker; a failed one falls back to the system log
        // and the marker.
        if (CrashLog::writeReply(crashedText)) return;
        CrashLog::record(errorPriority, crashedText);
        CrashLog::writeMarker("crashed\n");
    } else if (messageToStandardErrorAtCrash) {
        CrashLog::toStandardError(crashedText);
    } else {
        // Window runs leave the marker so that the next start can show lastRunCrashedText.
        CrashLog::writeMarker("crashed\n");
    }
}

void CrashReport::crashIfAskedTo() {
#ifdef QV_CRASH_SWITCH
    const char* how = std::getenv("QV_CRASH_ON_PURPOSE");
    if (!how) return;
    if (std::strcmp(how, "segv") == 0) raise(SIGSEGV);
    if (std::strcmp(how, "abort") == 0) raise(SIGABRT);
#endif
}
