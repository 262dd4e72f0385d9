// TextSearch: the library's string searches (find, rfind, find_first_of, find_last_of,
// find_first_not_of, find_last_not_of) in time linear in the text and what is sought,
// however both are made: a sought text of more than a few bytes is found with the two-way algorithm
// (no table, constant memory; backwards for rfind), a set of bytes with a 256-entry table. As it goes it
// hands the bytes it has gone through to its Meter, a piece of at most kPiece bytes at a time and before
// the piece's work is done, so that a search of any size stops at the next check of the budget the meter
// charges (the meter throws to stop it). Each answers as std::string's member of the same name does
// (npos when nothing is found). Holds only the meter; any thread, one search at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace script {

class TextSearch {
public:
    // Hears the bytes about to be gone through (the work of a piece); may throw to end the search.
    using Meter = std::function<void(size_t bytes)>;
    static constexpr size_t npos = std::string::npos;
    static constexpr size_t kPiece = 64u << 10;

    explicit TextSearch(Meter meter) : meter_(std::move(meter)) {}

    size_t find(std::string_view text, std::string_view sought, size_t from) const;
    size_t rfind(std::string_view text, std::string_view sought, size_t from) const;
    // The first (last) byte at or after (at or before) `from` that is in `set` (`inSet`) or not in it.
    size_t findFirstOf(std::string_view text, std::string_view set, size_t from, bool inSet) const;
    size_t findLastOf(std::string_view text, std::string_view set, size_t from, bool inSet) const;

private:
    // Sought texts up to this long are found with std::string_view's own search, a window of the text at a
    // time (at most this many comparisons per byte); longer ones with the two-way algorithm.
    static constexpr size_t kShortSought = 16;

    size_t forwardTwoWay(std::string_view text, std::string_view sought) const;
    size_t backwardTwoWay(std::string_view text, std::string_view sought) const;

    Meter meter_;
};

}  // namespace script
