/*
 * Checks MarkedLineRange by passing a log to take one line at a time and collecting the lines it
 * accepts. Each case shows which lines of the period marked "77" are kept: a line "x 77, 1" opens
 * it and a line "x 77, 0" closes it.
 */
#include <gtest/gtest.h>

#include "core/MarkedLineRange.h"

namespace {
// The lines of `text` that one pass of a range over it keeps, each with a line end.
std::string keptLines(const std::string& text, const std::string& marker) {
    // Built fresh on each call because take keeps state between lines, so one case's open range
    // cannot leak into the next.
    MarkedLineRange range(marker);
    std::string kept;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        // A last line with no line end is still fed; a trailing line end stops the loop with begin
        // equal to size, so no empty line is fed. For example "a\nb" feeds "a" then "b", and the
        // kept "b" gains its '\n'.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(begin, end - begin);
        // take sees every line in order, kept or not, since lines it rejects can still open or
        // close the range.
        if (range.take(line)) kept += line + '\n';
        begin = end + 1;
    }
    return kept;
}
}  // namespace

TEST(MarkedLineRange, KeepsFromTheStartLineToTheNextEndLine) {
    struct Case {
        const char* name;
        const char* log;
        const char* kept;
    };
    const Case cases[] = {
        {"lines before, between and after", "a\nx 77, 1\nb\nc\nx 77, 0\nd\n", "x 77, 1\nb\nc\nx 77, 0\n"},
        {"another period's marker is no boundary", "x 55, 1\ne\nx 77, 1\nx 55, 0\nb\nx 77, 0\nx 55, 1\n",
         "x 77, 1\nx 55, 0\nb\nx 77, 0\n"},
        {"no end line: to the end of the log", "a\nx 77, 1\nb", "x 77, 1\nb\n"},
        {"no start line: nothing", "a\nx 77, 0\nb\n", ""},
        {"an end line before the start is no boundary", "x 77, 0\na\nx 77, 1\nb\nx 77, 0\n", "x 77, 1\nb\nx 77, 0\n"},
        {"a second start line opens the range again", "x 77, 1\nx 77, 0\na\nx 77, 1\nb\n",
         "x 77, 1\nx 77, 0\nx 77, 1\nb\n"},
        {"empty log", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With marker "77", the "x 55" lines belong to another period and must not move the
        // range's boundaries.
        EXPECT_EQ(keptLines(c.log, "77"), c.kept);
    }
}
