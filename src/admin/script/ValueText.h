// ValueText: the text form of a value, as print(), to_string() and ${} give it: numbers as C++ streams
// write them, strings and chars as they are, a Vector as "[1, 2]", a Map as "[<a, 1>, <b, 2>]", a
// Pair as "<a, 1>", objects and host pointers by their type. Nested aggregates deeper than a bound are
// shown as "...", a value `custom` writes is written by it, and the text stops growing at `limit` bytes (ending "..."), so a value that holds
// itself or a huge one costs bounded time and memory. `progress`, when given, hears the text's length
// every 64 KiB (it may throw to stop). Pure otherwise; any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "admin/script/Value.h"

namespace script {

class ValueText {
public:
    using Progress = std::function<void(size_t length)>;
    // Writes a value's text itself when it can (a script's own to_string): true when it did.
    using Custom = std::function<bool(const Value& value, std::string* text)>;

    static std::string of(const Value& value, size_t limit, const Progress& progress = Progress(),
                          const Custom& custom = Custom());
    // A double as the language writes it ("1.5", "2", "1e+20"), and a float.
    static std::string ofDouble(double value);
    static std::string ofFloat(float value);

private:
    struct Output {
        std::string text;
        size_t limit;
        const Progress& progress;
        size_t nextReport;
        const Custom& custom;
        void add(const std::string& piece);
    };
    static void append(const Value& value, int depth, Output* out);
};

}  // namespace script
