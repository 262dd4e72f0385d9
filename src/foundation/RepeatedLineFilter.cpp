#include "foundation/RepeatedLineFilter.h"

namespace {
// A text at one level is one entry: the same text at another level is a line of its own, counted apart (a
// first failure at error level, its later repeats at message level, keep their levels).
std::string keyOf(wxLogLevel level, const wxString& text) { return std::to_string(level) + ":" + text.utf8_string(); }
wxString textOf(const std::string& key) {
    const size_t colon = key.find(':');
    return wxString::FromUTF8(key.data() + colon + 1, key.size() - colon - 1);
}
}  // namespace

RepeatedLineFilter::Line RepeatedLineFilter::summary(const std::string& key, const Entry& entry, size_t lines) {
    return {entry.level, textOf(key) + wxString::Format(" (repeated %zu times)", lines)};
}

// Writes the summaries whose window has passed and forgets texts that were quiet for a whole window.
void RepeatedLineFilter::expire(Clock::time_point now, std::vector<Line>* out) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        Entry& entry = it->second;
        if (now - entry.windowStart < window_) {
            ++it;
        } else if (entry.counted > 0) {
            out->push_back(summary(it->first, entry, entry.counted));
            entry.counted = 0;
            entry.windowStart = now;
            ++it;
        } else {
            it = entries_.erase(it);
        }
    }
}

std::vector<RepeatedLineFilter::Line> RepeatedLineFilter::admit(wxLogLevel level, const wxString& text,
                                                                Clock::time_point now) {
    std::vector<Line> out;
    const std::string key = keyOf(level, text);
    auto found = entries_.find(key);
    if (found != entries_.end() && now - found->second.windowStart < window_) {
        ++found->second.counted;
        return out;
    }
    if (found != entries_.end() && found->second.counted > 0) {  // one line for the window's repeats and this one
        Entry& entry = found->second;
        out.push_back(summary(key, entry, entry.counted + 1));
        entry.counted = 0;
        entry.windowStart = now;
        expire(now, &out);
        return out;
    }
    expire(now, &out);
    if (entries_.size() >= tracked_) {  // too many texts at once: write their counts and start afresh
        for (Line& line : drain()) out.push_back(std::move(line));
    }
    entries_[key] = Entry{level, now, 0};
    out.push_back({level, text});
    return out;
}

std::vector<RepeatedLineFilter::Line> RepeatedLineFilter::due(Clock::time_point now) {
    std::vector<Line> out;
    expire(now, &out);
    return out;
}

std::optional<RepeatedLineFilter::Clock::time_point> RepeatedLineFilter::nextDue() const {
    std::optional<Clock::time_point> first;
    for (const auto& entry : entries_)
        if (entry.second.counted > 0 && (!first || entry.second.windowStart + window_ < *first))
            first = entry.second.windowStart + window_;
    return first;
}

std::vector<RepeatedLineFilter::Line> RepeatedLineFilter::drain() {
    std::vector<Line> out;
    for (const auto& [key, entry] : entries_)
        if (entry.counted > 0) out.push_back(summary(key, entry, entry.counted));
    entries_.clear();
    return out;
}
