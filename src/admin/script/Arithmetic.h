// Arithmetic: the language's operators on plain values. Numbers of every numeric type mix as C++ mixes
// them (see NumberType: small types become int, then the usual conversions; integer arithmetic wraps at
// its type's width; % and the bitwise operators take integers only); strings concatenate and compare;
// bools, host pointers, types, errors and functions (the same function) compare for equality. Pure
// functions. applies() says beforehand whether an operator takes two values, so that a caller can look
// elsewhere (a script's own operator) without an exception; binary() on values it does not take throws
// std::invalid_argument, an integer division by zero std::domain_error.
#pragma once

#include <cstdint>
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
    // `a op b` of two ints, as binary() gives it, for the operators that cannot fail on them (all but a
    // division by zero); a null value leaves it to binary().
    static Value ofInts(Op op, int32_t a, int32_t b) {
        const uint32_t x = uint32_t(a);
        const uint32_t y = uint32_t(b);
        switch (op) {
            case Op::Add: return Value::ofInt(int32_t(x + y));
            case Op::Subtract: return Value::ofInt(int32_t(x - y));
            case Op::Multiply: return Value::ofInt(int32_t(x * y));
            case Op::Less: return Value::ofBool(a < b);
            case Op::LessEqual: return Value::ofBool(a <= b);
            case Op::Greater: return Value::ofBool(a > b);
            case Op::GreaterEqual: return Value::ofBool(a >= b);
            case Op::Equal: return Value::ofBool(a == b);
            case Op::NotEqual: return Value::ofBool(a != b);
            case Op::BitAnd: return Value::ofInt(int32_t(x & y));
            case Op::BitOr: return Value::ofInt(int32_t(x | y));
            case Op::BitXor: return Value::ofInt(int32_t(x ^ y));
            case Op::Divide:
            case Op::Modulo:
                if (b == 0) return Value();
                if (b == -1) return Value::ofInt(op == Op::Divide ? int32_t(0u - x) : 0);  // no overflow trap
                return Value::ofInt(op == Op::Divide ? a / b : a % b);
            default: return Value();
        }
    }
    // The prefix `op operand`.
    static Value unary(Op op, const Value& operand);
    // Whether two plain values are equal as == sees them; values == cannot compare are unequal (vectors
    // are compared by the interpreter, item by item).
    static bool equal(const Value& left, const Value& right);
    // The name with its article: "an int", "a string".
    static std::string withArticle(const std::string& typeName);
};

}  // namespace script
