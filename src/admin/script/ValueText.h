// ValueText: the text form of a value, as print(), to_string() and ${} give it: numbers as C++ streams
// write them, strings and chars as they are, a Vector as "[1, 2]", a Map as "[<a, 1>, <b, 2>]", a
// Pair as "<a, 1>", objects and host pointers by their type. Nested aggregates are written in full
// however deep (without recursion), a value `custom` writes is written by it, and the text stops growing
// at `limit` bytes (ending "..."), so a value that holds itself or a huge one costs bounded time and
// memory. `progress`, when given, hears the text's length every 64 KiB (it may throw to stop). Pure
// otherwise; any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "admin/script/Value.h"

namespace script {

class ValueText {
public:
    using Progress = std::function<void(size_t length)>;
    // Writes a value's text itself when it can (a script's own to_string): true when it did. `member` is
    // true for the value itself and for a pair's two items, whose text the language asks as a member call
    // (x.to_string()), false for the items of a Vector or a Map, asked as to_string(x).
    using Custom = std::function<bool(const Value& value, bool member, std::string* text)>;

    // `member`: whether `custom` is asked for the value itself as for a member call (see Custom).
    static std::string of(const Value& value, size_t limit, const Progress& progress = Progress(),
                          const Custom& custom = Custom(), bool member = false);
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
    static void append(const Value& value, bool member, Output* out);
    static const char* scalarText(const Value& value, Output* out);
};

}  // namespace script
