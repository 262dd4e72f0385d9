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

std::string MarkedLineRange::extract(const std::string& text, const std::string& marker) {
    MarkedLineRange range(marker);
    std::string kept;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(begin, end - begin);
        if (range.take(line)) kept += line + '\n';
        begin = end + 1;
    }
    return kept;
}
