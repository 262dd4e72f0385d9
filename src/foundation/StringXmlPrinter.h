// StringXmlPrinter: a tinyxml2 printer with the output of tinyxml2::XMLPrinter printing to memory, kept in a
// std::string: the caller reserves room for a large document up front (no copy at each growth) and takes
// the text at the end without another copy.
// Threading: one printer per thread, like the tinyxml2 printer it extends.
#pragma once

#include <cstddef>
#include <string>

#include <tinyxml2.h>

class StringXmlPrinter : public tinyxml2::XMLPrinter {
public:
    // `reserve`: the bytes expected (a guess; the text grows past it when needed).
    explicit StringXmlPrinter(size_t reserve, bool compact = false);

    // The text printed so far, moved out (the printer is then empty).
    std::string take();

protected:
    void Print(const char* format, ...) override;
    void Write(const char* data, size_t size) override;
    void Putc(char ch) override;

private:
    std::string text_;
};
