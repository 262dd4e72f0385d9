/*
 * Applies the language's binary and prefix operators to plain values. applies() and appliesUnary()
 * decide from the operands' kinds whether an operator is defined. binary() refuses anything
 * applies() rejects. It sends numbers to numeric(), which picks the common NumberType and works
 * either on doubles or on 64-bit patterns cut to that type's width. binary() handles strings,
 * chars and the equality-only kinds itself. Integer comparisons go through a three-way order
 * turned into a bool by compared(); reals go through comparedReals() so that a NaN behaves as it
 * does in C++.
 */
#include "admin/script/Arithmetic.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "admin/script/FunctionSet.h"
#include "admin/script/NumberType.h"

namespace script {
namespace {
// Turns a three-way order (negative, zero, positive) into the bool of a comparison operator. Any
// op past Greater is taken as GreaterEqual, so only comparison operators may be passed.
Value compared(Op op, int order) {
    switch (op) {
        case Op::Equal: return Value::ofBool(order == 0);
        case Op::NotEqual: return Value::ofBool(order != 0);
        case Op::Less: return Value::ofBool(order < 0);
        case Op::LessEqual: return Value::ofBool(order <= 0);
        case Op::Greater: return Value::ofBool(order > 0);
        default: return Value::ofBool(order >= 0);
    }
}

// Reals compare as C++ compares them: a NaN is unequal to everything, itself too.
Value comparedReals(Op op, double a, double b) {
    switch (op) {
        case Op::Equal: return Value::ofBool(a == b);
        case Op::NotEqual: return Value::ofBool(a != b);
        case Op::Less: return Value::ofBool(a < b);
        case Op::LessEqual: return Value::ofBool(a <= b);
        case Op::Greater: return Value::ofBool(a > b);
        // The one comparison not listed above, GreaterEqual.
        default: return Value::ofBool(a >= b);
    }
}

// A three-way order that uses only `<`, so it works for any type with `<`: order(3, 7) is -1,
// order(7, 3) is 1 and order(7, 7) is 0.
template <class T>
int order(T a, T b) {
    return a < b ? -1 : b < a ? 1 : 0;
}

// The error binary() gives for operands applies() does not take; it names the operator and both
// operands' type names.
[[noreturn]] void refuse(Op op, const Value& left, const Value& right) {
    throw std::invalid_argument(std::string("cannot apply '") + operatorText(op) + "' to " + left.typeName() + " and " +
                                right.typeName());
}

// Every Op declared from BitAnd through ShiftRight counts as bitwise: & | ^ << >> in one range
// test.
bool isBitwise(Op op) { return op >= Op::BitAnd && op <= Op::ShiftRight; }

// Only + - * / reach here: applies() lets % and the bitwise operators through for integers only.
// The result is built by the common type's real(), so it has that type's kind. Division by zero is
// not checked and follows IEEE rules (an infinity or a NaN).
Value onReals(const NumberType& type, Op op, double a, double b) {
    switch (op) {
        case Op::Add: return type.real(a + b);
        case Op::Subtract: return type.real(a - b);
        case Op::Multiply: return type.real(a * b);
        case Op::Divide: return type.real(a / b);
        default: throw std::invalid_argument(std::string("cannot apply '") + operatorText(op) + "' to " + type.name);
    }
}

// The value of an integer of `type` (already cut to its width) as a signed number.
int64_t signedOf(const NumberType& type, uint64_t bits) { return int64_t(type.integer(bits).asSizeT()); }

// `a` and `b` are 64-bit patterns already cut to the type's width. + - * and the bitwise operators
// work on them modulo 2^64, and integer() cuts the result back, which is how arithmetic wraps at
// the type's width.
Value onIntegers(const NumberType& type, Op op, uint64_t a, uint64_t b) {
    // The divisor is tested as seen in the type, so this check runs before any C++ division can
    // happen.
    if ((op == Op::Divide || op == Op::Modulo) && type.integer(b).asSizeT() == 0) {
        throw std::domain_error("Arithmetic error: divide by zero");  // the language's own words, which e.what() gives
    }
    switch (op) {
        case Op::Add: return type.integer(a + b);
        case Op::Subtract: return type.integer(a - b);
        case Op::Multiply: return type.integer(a * b);
        case Op::BitAnd: return type.integer(a & b);
        case Op::BitOr: return type.integer(a | b);
        case Op::BitXor: return type.integer(a ^ b);
        case Op::Divide:
        case Op::Modulo: {
            const bool divide = op == Op::Divide;
            // Unsigned types divide the plain patterns: for a 32-bit unsigned type, 4294967295 / 2
            // is 2147483647.
            if (!type.isSigned) {
                const uint64_t x = type.integer(a).asSizeT();
                const uint64_t y = type.integer(b).asSizeT();
                return type.integer(divide ? x / y : x % y);
            }
            // Signed types divide the sign-extended int64_t values, and C++ truncates toward zero:
            // -7 / 2 is -3 and -7 % 2 is -1.
            const int64_t x = signedOf(type, a);
            const int64_t y = signedOf(type, b);
            // Division by -1 is done as a negation in unsigned arithmetic, so the most negative
            // value divided by -1 wraps back to itself instead of overflowing the int64_t
            // division. x % -1 is always 0.
            if (y == -1) return type.integer(divide ? uint64_t(0) - uint64_t(x) : 0);  // no overflow trap
            return type.integer(uint64_t(divide ? x / y : x % y));
        }
        default: throw std::invalid_argument(std::string("unknown operator '") + operatorText(op) + "'");
    }
}

// A shift is computed in the type both operands meet in, as the language computes every operator
// (`-1 << 1u` is 4294967294).
Value shifted(Op op, const Value& left, const Value& right) {
    // Both operands meet in one type first: for `-1 << 1u` that is the unsigned 32-bit type, so
    // 0xFFFFFFFF shifted left and cut to 32 bits gives 0xFFFFFFFE.
    const NumberType& type = NumberType::common(left.kind(), right.kind());
    // The count is masked by the width less one, which assumes the width is a power of two. For a
    // 32-bit type, `1 << 33` shifts by 1.
    const unsigned count = unsigned(right.asSizeT() & uint64_t(type.bits - 1));
    const uint64_t bits = type.integer(left.asSizeT()).asSizeT();
    if (op == Op::ShiftLeft) return type.integer(bits << count);
    // A signed value is shifted right as the sign-extended int64_t, so its sign bits fill in; an
    // unsigned one shifts in zeros.
    if (type.isSigned) return type.integer(uint64_t(signedOf(type, bits) >> count));
    return type.integer(bits >> count);
}

Value numeric(Op op, const Value& left, const Value& right) {
    // Shifts take this separate path only when both sides are integral; applies() has already
    // refused bitwise operators on anything else.
    if ((op == Op::ShiftLeft || op == Op::ShiftRight) && left.isIntegral() && right.isIntegral()) return shifted(op, left, right);
    const NumberType& type = NumberType::common(left.kind(), right.kind());
    if (type.floating) {
        const double a = realOf(left);
        const double b = realOf(right);
        if (isComparison(op)) return comparedReals(op, a, b);
        return onReals(type, op, a, b);
    }
    // Both operands are cut to the common type first. A signed comparison sees the sign-extended
    // values and an unsigned one the plain patterns, so `-1 < 1u` compares 4294967295 with 1 and
    // gives false, as in C++.
    const uint64_t a = type.integer(left.asSizeT()).asSizeT();
    const uint64_t b = type.integer(right.asSizeT()).asSizeT();
    if (isComparison(op)) {
        if (type.isSigned) return compared(op, order(int64_t(a), int64_t(b)));
        return compared(op, order(a, b));
    }
    return onIntegers(type, op, a, b);
}

// Any Op outside Add through GreaterEqual is not taken here, and applies() answers false for it.
bool isArithmetic(Op op) { return op >= Op::Add && op <= Op::GreaterEqual; }

// Kinds whose values == and != compare with each other.
bool equatable(Value::Kind kind) {
    // Values of these kinds take only == and !=, and only against a value of the same kind.
    return kind == Value::Kind::Bool || kind == Value::Kind::Host || kind == Value::Kind::Null ||
           kind == Value::Kind::Error || kind == Value::Kind::TypeInfo || kind == Value::Kind::Function;
}

// Two function values are the same function when they hold the same overloads.
bool sameFunction(const Value& left, const Value& right) {
    // Compares the overload pointers one by one, so two sets that share the same overloads in the
    // same order are equal. Each bindFunction() call makes a new overload, so two binds of one
    // function are unequal.
    const auto& a = left.functions()->overloads();
    const auto& b = right.functions()->overloads();
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}
}  // namespace

// Chars count as numbers here. A string and a char may only be added, in that order; a char plus a
// string is refused.
bool Arithmetic::applies(Op op, const Value& left, const Value& right) {
    if (!isArithmetic(op)) return false;
    const Value::Kind lk = left.kind();
    const Value::Kind rk = right.kind();
    if (left.isNumber() && right.isNumber()) {
        // Bitwise operators and % on integers only, as the language has them.
        if (isBitwise(op) || op == Op::Modulo) return left.isIntegral() && right.isIntegral();
        return true;
    }
    // String comparisons order by std::string::compare, byte by byte.
    if (lk == Value::Kind::String && rk == Value::Kind::String) return op == Op::Add || isComparison(op);
    if (lk == Value::Kind::String && rk == Value::Kind::Char) return op == Op::Add;
    // Any other pair takes == and != only, and only when both are of the same equatable kind, so
    // values of different kinds are refused even for ==.
    return (op == Op::Equal || op == Op::NotEqual) && lk == rk && equatable(lk);
}

// ! takes only a bool (nothing else converts to one), ~ only an integer, and prefix + and - any
// number, chars included.
bool Arithmetic::appliesUnary(Op op, const Value& operand) {
    if (op == Op::Not) return operand.kind() == Value::Kind::Bool;
    if (op == Op::BitNot) return operand.isIntegral();
    return (op == Op::Add || op == Op::Subtract) && operand.isNumber();
}

Value Arithmetic::binary(Op op, const Value& left, const Value& right) {
    if (!applies(op, left, right)) refuse(op, left, right);
    const Value::Kind lk = left.kind();
    const Value::Kind rk = right.kind();
    if (left.isNumber() && right.isNumber()) {
        // Two chars compare as chars. A char mixed with another number, or under + - and the rest,
        // goes through numeric() and its type promotion.
        if (lk == Value::Kind::Char && rk == Value::Kind::Char && isComparison(op)) {
            return compared(op, order(left.asChar(), right.asChar()));
        }
        return numeric(op, left, right);
    }
    if (lk == Value::Kind::String && rk == Value::Kind::String) {
        if (op == Op::Add) return Value::ofString(left.text() + right.text());
        return compared(op, left.text().compare(right.text()));
    }
    // Only string + char reaches here, since applies() takes nothing else with a string on the
    // left: the char is appended.
    if (lk == Value::Kind::String) return Value::ofString(left.text() + right.asChar());
    if (lk == Value::Kind::Bool) return compared(op, left.asBool() == right.asBool() ? 0 : 1);
    if (lk == Value::Kind::Host) return compared(op, left.hostPointer() == right.hostPointer() ? 0 : 1);
    // Two nulls are always equal.
    if (lk == Value::Kind::Null) return compared(op, 0);
    if (lk == Value::Kind::Function) return compared(op, sameFunction(left, right) ? 0 : 1);
    // Only Error and TypeInfo are left, and they are equal when their texts are.
    return compared(op, left.text() == right.text() ? 0 : 1);
}

Value Arithmetic::unary(Op op, const Value& operand) {
    if (!appliesUnary(op, operand)) {
        if (op == Op::Not) throw std::invalid_argument("'!' needs a bool, not " + withArticle(operand.typeName()));
        throw std::invalid_argument(std::string("cannot apply '") + operatorText(op) + "' to " + withArticle(operand.typeName()));
    }
    if (op == Op::Not) return Value::ofBool(!operand.asBool());
    // The operand is promoted first (small types become int), so negating a char gives a value of
    // the promoted type.
    const NumberType& type = NumberType::promoted(operand.kind());
    if (type.floating) return type.real(op == Op::Subtract ? -operand.asDouble() : operand.asDouble());
    const uint64_t bits = operand.asSizeT();
    if (op == Op::BitNot) return type.integer(~bits);
    // Negation is done in unsigned arithmetic and cut to the width, so negating the most negative
    // value wraps to itself instead of overflowing.
    return type.integer(op == Op::Subtract ? uint64_t(0) - bits : bits);
}

// applies() is checked first so that values == cannot compare, such as a vector or an int with a
// string, give false instead of throwing.
bool Arithmetic::equal(const Value& left, const Value& right) {
    return applies(Op::Equal, left, right) && binary(Op::Equal, left, right).asBool();
}

std::string Arithmetic::withArticle(const std::string& typeName) {
    // Looks only at the first letter, so a name starting with a vowel letter gets "an". An empty
    // name gives "a ".
    const bool vowel = !typeName.empty() && std::string("aeiouAEIOU").find(typeName[0]) != std::string::npos;
    return (vowel ? "an " : "a ") + typeName;
}

}  // namespace script
