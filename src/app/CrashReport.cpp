#include "app/CrashReport.h"

#include <execinfo.h>
#include <unistd.h>

#include <wx/app.h>

void CrashReport::install() {
#ifndef QV_NO_CRASH_HANDLER
    wxHandleFatalExceptions(true);
    void* warmUp[1];
    backtrace(warmUp, 1);
#endif
}

void CrashReport::write() {
    static const char head[] = "Quorvane Client crashed, backtrace follows...\n";
    static const char tail[] = "Quorvane Client backtrace complete\n";
    ssize_t ignored = ::write(STDERR_FILENO, head, sizeof head - 1);
    void* frames[16];
    int count = backtrace(frames, 16);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
    ignored = ::write(STDERR_FILENO, tail, sizeof tail - 1);
    (void)ignored;
}
