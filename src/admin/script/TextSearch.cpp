#include "admin/script/TextSearch.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace script {
namespace {

// The work of one search, handed to the meter a piece at a time before it is done: at most `bound` bytes
// in all (what the search can go through at most), so a small search is charged for what it does.
class Work {
public:
    Work(const TextSearch::Meter& meter, size_t bound) : meter_(meter), bound_(bound) { next(); }
    // One more byte gone through.
    void add() {
        if (left_ == 0) next();
        --left_;
    }

private:
    void next() {
        const size_t piece = std::max<size_t>(1, std::min(TextSearch::kPiece, bound_));
        bound_ -= std::min(bound_, piece);
        meter_(piece);
        left_ = piece;
    }
    const TextSearch::Meter& meter_;
    size_t bound_;
    size_t left_ = 0;
};

// The bytes of a text read from its start (Forward) or from its end (Backward), so that one two-way
// search serves find and rfind.
struct Forward {
    const char* bytes;
    unsigned char operator[](size_t i) const { return static_cast<unsigned char>(bytes[i]); }
};
struct Backward {
    const char* end;  // one past the last byte
    unsigned char operator[](size_t i) const { return static_cast<unsigned char>(end[-1 - std::ptrdiff_t(i)]); }
};

// The critical factorization of `sought` (m bytes, m >= 1): where its right half starts, and the period
// of the whole (in *period), from the larger of its two maximal suffixes (by < and by >).
template <class Bytes>
size_t criticalFactorization(const Bytes& sought, size_t m, size_t* period, Work* work) {
    auto maximalSuffix = [&](bool reversed, size_t* p) {
        size_t suffix = SIZE_MAX;  // -1: before the first byte
        size_t j = 0;
        size_t k = 1;
        *p = 1;
        while (j + k < m) {
            work->add();
            const unsigned char a = sought[j + k];
            const unsigned char b = sought[suffix + k];
            if (reversed ? b < a : a < b) {
                j += k;
                k = 1;
                *p = j - suffix;
            } else if (a == b) {
                if (k != *p) {
                    ++k;
                } else {
                    j += *p;
                    k = 1;
                }
            } else {
                suffix = j++;
                k = 1;
                *p = 1;
            }
        }
        return suffix;
    };
    size_t forwardPeriod = 1;
    size_t reversePeriod = 1;
    const size_t forward = maximalSuffix(false, &forwardPeriod);
    const size_t reverse = maximalSuffix(true, &reversePeriod);
    if (reverse + 1 < forward + 1) {
        *period = forwardPeriod;
        return forward + 1;
    }
    *period = reversePeriod;
    return reverse + 1;
}

// The first place in `text` (n bytes) where `sought` (m bytes, 1 <= m <= n) starts; SIZE_MAX when none.
// Crochemore and Perrin's two-way search: at most 2n comparisons after O(m) for the factorization.
template <class Bytes>
size_t twoWay(const Bytes& text, size_t n, const Bytes& sought, size_t m, Work* work) {
    size_t period = 1;
    const size_t suffix = criticalFactorization(sought, m, &period, work);
    bool periodic = period + suffix <= m;
    for (size_t i = 0; periodic && i < suffix; ++i) {
        work->add();
        periodic = sought[i] == sought[i + period];
    }
    size_t j = 0;
    if (periodic) {
        // The sought text repeats with `period`: what matched of the last try is remembered.
        size_t memory = 0;
        while (j <= n - m) {
            size_t i = std::max(suffix, memory);
            while (i < m && (work->add(), sought[i] == text[i + j])) ++i;
            if (i >= m) {
                i = suffix - 1;
                while (memory < i + 1 && (work->add(), sought[i] == text[i + j])) --i;
                if (i + 1 < memory + 1) return j;
                j += period;
                memory = m - period;
            } else {
                j += i - suffix + 1;
                memory = 0;
            }
        }
        return SIZE_MAX;
    }
    period = std::max(suffix, m - suffix) + 1;
    while (j <= n - m) {
        size_t i = suffix;
        while (i < m && (work->add(), sought[i] == text[i + j])) ++i;
        if (i >= m) {
            i = suffix - 1;
            while (i != SIZE_MAX && (work->add(), sought[i] == text[i + j])) --i;
            if (i == SIZE_MAX) return j;
            j += period;
        } else {
            j += i - suffix + 1;
        }
    }
    return SIZE_MAX;
}

// The bytes of `set` as a table.
std::array<bool, 256> tableOf(std::string_view set) {
    std::array<bool, 256> table{};
    for (char c : set) table[static_cast<unsigned char>(c)] = true;
    return table;
}
}  // namespace

size_t TextSearch::find(std::string_view text, std::string_view sought, size_t from) const {
    if (from > text.size() || sought.size() > text.size() - from) return npos;
    if (sought.empty()) return from;
    if (sought.size() > kShortSought) {
        const size_t found = forwardTwoWay(text.substr(from), sought);
        return found == npos ? npos : from + found;
    }
    // A window of kPiece starting places at a time (each window reads the sought text's length past them).
    for (size_t start = from; start + sought.size() <= text.size(); start += kPiece) {
        const std::string_view window = text.substr(start, std::min(kPiece + sought.size() - 1, text.size() - start));
        meter_(window.size());
        const size_t found = window.find(sought);
        if (found != npos) return start + found;
    }
    return npos;
}

size_t TextSearch::rfind(std::string_view text, std::string_view sought, size_t from) const {
    if (sought.size() > text.size()) return npos;
    const size_t last = std::min(from, text.size() - sought.size());  // the last place a match may start
    if (sought.empty()) return last;
    if (sought.size() > kShortSought) return backwardTwoWay(text.substr(0, last + sought.size()), sought);
    // Windows of kPiece starting places, from the last one back.
    size_t end = last + 1;  // one past the starting places left
    while (end > 0) {
        const size_t start = end > kPiece ? end - kPiece : 0;
        const std::string_view window = text.substr(start, end - start + sought.size() - 1);
        meter_(window.size());
        const size_t found = window.rfind(sought);
        if (found != npos) return start + found;
        end = start;
    }
    return npos;
}

size_t TextSearch::forwardTwoWay(std::string_view text, std::string_view sought) const {
    Work work(meter_, 2 * (text.size() + sought.size()));
    const size_t found = twoWay(Forward{text.data()}, text.size(), Forward{sought.data()}, sought.size(), &work);
    return found == SIZE_MAX ? npos : found;
}

size_t TextSearch::backwardTwoWay(std::string_view text, std::string_view sought) const {
    // The first match of the reversed sought text in the reversed text ends where the last match ends.
    Work work(meter_, 2 * (text.size() + sought.size()));
    const size_t found = twoWay(Backward{text.data() + text.size()}, text.size(), Backward{sought.data() + sought.size()},
                                sought.size(), &work);
    return found == SIZE_MAX ? npos : text.size() - found - sought.size();
}

size_t TextSearch::findFirstOf(std::string_view text, std::string_view set, size_t from, bool inSet) const {
    if (from >= text.size()) return npos;
    meter_(set.size());
    if (inSet && set.size() == 1) {
        // One byte: memchr, a piece at a time.
        for (size_t start = from; start < text.size(); start += kPiece) {
            const size_t length = std::min(kPiece, text.size() - start);
            meter_(length);
            if (const void* at = std::memchr(text.data() + start, set[0], length)) {
                return size_t(static_cast<const char*>(at) - text.data());
            }
        }
        return npos;
    }
    const std::array<bool, 256> table = tableOf(set);
    for (size_t start = from; start < text.size(); start += kPiece) {
        const size_t end = start + std::min(kPiece, text.size() - start);
        meter_(end - start);
        for (size_t i = start; i < end; ++i) {
            if (table[static_cast<unsigned char>(text[i])] == inSet) return i;
        }
    }
    return npos;
}

size_t TextSearch::findLastOf(std::string_view text, std::string_view set, size_t from, bool inSet) const {
    if (text.empty()) return npos;
    meter_(set.size());
    const std::array<bool, 256> table = tableOf(set);
    size_t end = std::min(from, text.size() - 1) + 1;  // one past the bytes left to look at
    while (end > 0) {
        const size_t start = end > kPiece ? end - kPiece : 0;
        meter_(end - start);
        for (size_t i = end; i > start; --i) {
            if (table[static_cast<unsigned char>(text[i - 1])] == inSet) return i - 1;
        }
        end = start;
    }
    return npos;
}

}  // namespace script
