// Arithmetic: the language's operators on plain values. Numbers of every numeric type mix as C++ mixes
// them (see NumberType: small types become int, then the usual conversions; integer arithmetic wraps at
// its type's width; % and the bitwise operators take integers only); strings concatenate and compare;
// bools, host pointers, types, errors and functions (the same function) compare for equality. Pure
// functions. applies() says beforehand whether an operator takes two values, so that a caller can look
// elsewhere (a script's own operator) without an exception; binary() on values it does not take throws
// std::invalid_argument, an integer division by zero std::domain_error.
#pragma once

#include <string>

#include "admin/script/Operator.h"
#include "admin/script/Value.h"

namespace script {

class Arithmetic {
public:
    // Whether `left op right` is defined for op in + - * / % & | ^ << >> == != < <= > >=.
    static bool applies(Op op, const Value& left, const Value& right);
    // Whether the prefix `op operand` is defined for op in - + ~ ! (Subtract and Add stand for - and +).
    static bool appliesUnary(Op op, const Value& operand);
    // `left op right`. A string result is returned as a plain (uncharged) string value.
    static Value binary(Op op, const Value& left, const Value& right);
    // The prefix `op operand`.
    static Value unary(Op op, const Value& operand);
    // Whether two plain values are equal as == sees them; values == cannot compare are unequal (vectors
    // are compared by the interpreter, item by item).
    static bool equal(const Value& left, const Value& right);
    // The name with its article: "an int", "a string".
    static std::string withArticle(const std::string& typeName);
};

}  // namespace script
