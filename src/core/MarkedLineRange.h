// MarkedLineRange: picks the lines of one driver debug period out of a log. A period starts at a line that
// holds "<marker>, 1" and runs to the next line that holds "<marker>, 0" (both kept), or to the end of the
// log; after an end line the next start line opens the range again.
// Does no I/O: lines are fed one at a time. One object per pass over a log; not shared between threads.
#pragma once

#include <string>

class MarkedLineRange {
public:
    explicit MarkedLineRange(const std::string& marker);

    // Takes the next line (without its line end); true when the line belongs to the range.
    bool take(const std::string& line);

private:
    std::string start_;
    std::string end_;
    bool inside_ = false;
};
