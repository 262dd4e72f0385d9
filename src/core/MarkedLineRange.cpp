/*
 * Sorts log lines one at a time: one flag, set by a start line and cleared by an end line, decides
 * which lines belong.
 */
#include "core/MarkedLineRange.h"

MarkedLineRange::MarkedLineRange(const std::string& marker) : start_(marker + ", 1"), end_(marker + ", 0") {}

bool MarkedLineRange::take(const std::string& line) {
    if (!inside_) {
        inside_ = line.find(start_) != std::string::npos;
        return inside_;
    }
    if (line.find(end_) != std::string::npos) inside_ = false;
    return true;
}
