#include "admin/script/Arithmetic.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "admin/script/NumberType.h"

namespace script {
namespace {
bool isComparison(const std::string& op) {
    return op == "==" || op == "!=" || op == "<" || op == "<=" || op == ">" || op == ">=";
}

Value compared(const std::string& op, int order) {
    if (op == "==") return Value::ofBool(order == 0);
    if (op == "!=") return Value::ofBool(order != 0);
    if (op == "<") return Value::ofBool(order < 0);
    if (op == "<=") return Value::ofBool(order <= 0);
    if (op == ">") return Value::ofBool(order > 0);
    return Value::ofBool(order >= 0);
}

template <class T>
int order(T a, T b) {
    return a < b ? -1 : b < a ? 1 : 0;
}

[[noreturn]] void refuse(const std::string& op, const Value& left, const Value& right) {
    throw std::invalid_argument("cannot apply '" + op + "' to " + left.typeName() + " and " + right.typeName());
}

Value onReals(const NumberType& type, const std::string& op, double a, double b) {
    if (op == "+") return type.real(a + b);
    if (op == "-") return type.real(a - b);
    if (op == "*") return type.real(a * b);
    if (op == "/") return type.real(a / b);
    if (op == "%") return type.real(std::fmod(a, b));
    throw std::invalid_argument("cannot apply '" + op + "' to " + std::string(type.name));
}

// The value of an integer of `type` (already cut to its width) as a signed number.
int64_t signedOf(const NumberType& type, uint64_t bits) { return int64_t(type.integer(bits).asSizeT()); }

Value onIntegers(const NumberType& type, const std::string& op, uint64_t a, uint64_t b) {
    if ((op == "/" || op == "%") && type.integer(b).asSizeT() == 0) throw std::domain_error("division by zero");
    if (op == "+") return type.integer(a + b);
    if (op == "-") return type.integer(a - b);
    if (op == "*") return type.integer(a * b);
    if (op == "&") return type.integer(a & b);
    if (op == "|") return type.integer(a | b);
    if (op == "^") return type.integer(a ^ b);
    if (op == "/" || op == "%") {
        if (!type.isSigned) {
            const uint64_t x = type.integer(a).asSizeT();
            const uint64_t y = type.integer(b).asSizeT();
            return type.integer(op == "/" ? x / y : x % y);
        }
        const int64_t x = signedOf(type, a);
        const int64_t y = signedOf(type, b);
        if (y == -1) return type.integer(op == "/" ? uint64_t(0) - uint64_t(x) : 0);  // no overflow trap
        return type.integer(uint64_t(op == "/" ? x / y : x % y));
    }
    throw std::invalid_argument("unknown operator '" + op + "'");
}

Value shifted(const std::string& op, const Value& left, const Value& right) {
    const NumberType& type = NumberType::promoted(left.kind());
    const unsigned count = unsigned(right.asSizeT() & uint64_t(type.bits - 1));
    const uint64_t bits = type.integer(left.asSizeT()).asSizeT();
    if (op == "<<") return type.integer(bits << count);
    if (type.isSigned) return type.integer(uint64_t(signedOf(type, bits) >> count));
    return type.integer(bits >> count);
}

Value numeric(const std::string& op, const Value& left, const Value& right) {
    if ((op == "<<" || op == ">>") && left.isIntegral() && right.isIntegral()) return shifted(op, left, right);
    const NumberType& type = NumberType::common(left.kind(), right.kind());
    if (type.floating) {
        const double a = realOf(left);
        const double b = realOf(right);
        if (isComparison(op)) return compared(op, order(a, b));
        return onReals(type, op, a, b);
    }
    const uint64_t a = type.integer(left.asSizeT()).asSizeT();
    const uint64_t b = type.integer(right.asSizeT()).asSizeT();
    if (isComparison(op)) {
        if (type.isSigned) return compared(op, order(int64_t(a), int64_t(b)));
        return compared(op, order(a, b));
    }
    return onIntegers(type, op, a, b);
}
}  // namespace

Value Arithmetic::binary(const std::string& op, const Value& left, const Value& right) {
    const Value::Kind lk = left.kind();
    const Value::Kind rk = right.kind();
    if (left.isNumber() && right.isNumber()) {
        if (lk == Value::Kind::Char && rk == Value::Kind::Char && isComparison(op)) {
            return compared(op, order(left.asChar(), right.asChar()));
        }
        return numeric(op, left, right);
    }
    if (lk == Value::Kind::String && rk == Value::Kind::String) {
        if (op == "+") return Value::ofString(left.text() + right.text());
        if (isComparison(op)) return compared(op, left.text().compare(right.text()));
    }
    if (lk == Value::Kind::String && rk == Value::Kind::Char && op == "+") {
        return Value::ofString(left.text() + right.asChar());
    }
    if ((op == "==" || op == "!=") && lk == rk) {
        if (lk == Value::Kind::Bool) return compared(op, left.asBool() == right.asBool() ? 0 : 1);
        if (lk == Value::Kind::Host) return compared(op, left.hostPointer() == right.hostPointer() ? 0 : 1);
        if (lk == Value::Kind::Null) return compared(op, 0);
        if (lk == Value::Kind::Error || lk == Value::Kind::TypeInfo) return compared(op, left.text() == right.text() ? 0 : 1);
    }
    refuse(op, left, right);
}

Value Arithmetic::unary(const std::string& op, const Value& operand) {
    const Value::Kind kind = operand.kind();
    if (op == "!") {
        if (kind != Value::Kind::Bool) throw std::invalid_argument("'!' needs a bool, not " + withArticle(operand.typeName()));
        return Value::ofBool(!operand.asBool());
    }
    if (!operand.isNumber()) throw std::invalid_argument("cannot apply '" + op + "' to " + withArticle(operand.typeName()));
    const NumberType& type = NumberType::promoted(kind);
    if (type.floating) {
        if (op == "~") throw std::invalid_argument("cannot apply '~' to " + withArticle(type.name));
        return type.real(op == "-" ? -operand.asDouble() : operand.asDouble());
    }
    const uint64_t bits = operand.asSizeT();
    if (op == "~") return type.integer(~bits);
    return type.integer(op == "-" ? uint64_t(0) - bits : bits);
}

bool Arithmetic::equal(const Value& left, const Value& right) {
    const bool comparable = (left.isNumber() && right.isNumber()) ||
                            (left.kind() == right.kind() && !left.isAggregate() && left.kind() != Value::Kind::Function &&
                             left.kind() != Value::Kind::Placeholder);
    return comparable && binary("==", left, right).asBool();
}

std::string Arithmetic::withArticle(const std::string& typeName) {
    const bool vowel = !typeName.empty() && std::string("aeiouAEIOU").find(typeName[0]) != std::string::npos;
    return (vowel ? "an " : "a ") + typeName;
}

}  // namespace script
