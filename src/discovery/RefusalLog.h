// RefusalLog: the log lines of a listener that refuses connections (and of connections that end before they
// log in), at most one a second however fast they come. The first line is logged at once; later ones within
// the second are counted, and the next line says how many went unlogged since the previous one.
//
// Threading: any thread; the object's own lock is held while a line is chosen (the log call runs under it).
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>

#include <wx/string.h>

class RefusalLog {
public:
    using Clock = std::chrono::steady_clock;

    explicit RefusalLog(Clock::duration interval = std::chrono::seconds(1)) : interval_(interval) {}

    // Notes one refusal described by `text`; logs it (message level) when the last line is at least the
    // interval old, else only counts it. True when a line was written.
    bool refused(const wxString& text, Clock::time_point now = Clock::now());
    // Refusals noted in all.
    size_t total() const;

private:
    const Clock::duration interval_;
    mutable std::mutex mutex_;
    bool logged_ = false;
    Clock::time_point lastLine_;
    size_t unlogged_ = 0;  // refusals since the last line
    size_t total_ = 0;
};
