// RepeatedLineFilter: keeps a log file from growing by one line per repeat when the same line comes again and
// again (a peer repeating one bad message). The first line of a text is written; the same text again at the
// same level within the window is counted instead, and written once the window has passed as "<text>
// (repeated N times)" at that level (N: the lines it stands for), at most once a window per text and level. A count is carried out by the next line or
// taken with due() when its window has passed (the log target asks at nextDue()), and with drain() at the end.
//
// Threading: not locked; the log target calls it under its own lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <wx/log.h>
#include <wx/string.h>

class RepeatedLineFilter {
public:
    using Clock = std::chrono::steady_clock;

    struct Line {
        wxLogLevel level;
        wxString text;
    };

    explicit RepeatedLineFilter(Clock::duration window = std::chrono::seconds(1), size_t tracked = 256)
        : window_(window), tracked_(tracked) {}

    // The lines to write for a record of `text` at `now`, in order: summaries of counts whose window has
    // passed, then the record itself (or its summary) unless it is counted away.
    std::vector<Line> admit(wxLogLevel level, const wxString& text, Clock::time_point now);
    // The summaries of the counts whose window has passed at `now`, for when no later line carries them.
    std::vector<Line> due(Clock::time_point now);
    // When the earliest count held back becomes due; nothing when no count is held.
    std::optional<Clock::time_point> nextDue() const;
    // The summaries of every count still open (when the file closes).
    std::vector<Line> drain();

private:
    struct Entry {
        wxLogLevel level;
        Clock::time_point windowStart;
        size_t counted = 0;  // repeats held back in the current window
    };

    static Line summary(const std::string& key, const Entry& entry, size_t lines);
    void expire(Clock::time_point now, std::vector<Line>* out);

    Clock::duration window_;
    size_t tracked_;
    std::unordered_map<std::string, Entry> entries_;  // by the line's level and text (UTF-8)
};
