/*
 * Sends tinyxml2's printer output into a growable std::string, so a document is built in memory
 * and moved out whole by take().
 */
#include "foundation/StringXmlPrinter.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

StringXmlPrinter::StringXmlPrinter(size_t reserve, bool compact) : tinyxml2::XMLPrinter(nullptr, compact, 0) {
    text_.reserve(reserve);
}

std::string StringXmlPrinter::take() {
    std::string text = std::move(text_);
    text_.clear();
    return text;
}

void StringXmlPrinter::Print(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    // The first pass only measures the output, and it uses up its argument list, so the copy feeds
    // the second pass.
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    if (length > 0) {
        const size_t at = text_.size();
        // One extra byte gives vsnprintf room for its terminating NUL, which the next resize trims
        // off again.
        text_.resize(at + size_t(length) + 1);
        std::vsnprintf(&text_[at], size_t(length) + 1, format, again);
        text_.resize(at + size_t(length));
    }
    va_end(again);
}

void StringXmlPrinter::Write(const char* data, size_t size) { text_.append(data, size); }

void StringXmlPrinter::Putc(char ch) { text_.push_back(ch); }
