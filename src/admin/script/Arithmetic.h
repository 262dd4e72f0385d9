// Arithmetic: the language's operators on plain values. Numbers of every numeric type mix as C++ mixes
// them (see NumberType: small types become int, then the usual conversions; integer arithmetic wraps at
// its type's width); strings concatenate and compare; bools, host pointers, types and errors compare for
// equality. Pure functions; an operator that does not apply throws std::invalid_argument, an integer
// division by zero std::domain_error.
#pragma once

#include <string>

#include "admin/script/Value.h"

namespace script {

class Arithmetic {
public:
    // `left op right` for op in + - * / % & | ^ << >> == != < <= > >=. A string result is returned as a
    // plain (uncharged) string value.
    static Value binary(const std::string& op, const Value& left, const Value& right);
    // `op operand` for op in - + ~ !.
    static Value unary(const std::string& op, const Value& operand);
    // Whether two values are equal as == sees them; values == cannot compare are unequal.
    static bool equal(const Value& left, const Value& right);
    // The name with its article: "an int", "a string".
    static std::string withArticle(const std::string& typeName);
};

}  // namespace script
