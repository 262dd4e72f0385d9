// JsonText: the standard library's from_json and to_json, as the language's 5.8 line has them. to_json
// writes a Map (or an object's attributes) as an object of two-space indented lines, a Vector on one
// line, numbers as C++ writes them with std::to_string (a real with six decimals), an empty Map or
// Vector as null; anything else is a runtime_error. from_json reads the first value of a text (what
// follows it is ignored) with the language's leniencies: an object or array cut short after a comma
// ends there, a key that is not a string is "", "\u" escapes are kept as written, and a number is read
// from its digits, signs and points as stol and stod read them. Its errors are the language's own
// runtime_error texts. Both charge their work and memory to the running evaluation and nest as deep as
// the stack allows; the engine's thread only.
#pragma once

#include <string>

#include "admin/script/Value.h"

namespace script {

class Interpreter;

class JsonText {
public:
    static Value read(Interpreter& in, const std::string& text);
    static std::string write(Interpreter& in, const Value& value);
};

}  // namespace script
