#include "admin/script/Arithmetic.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace script {
namespace {
enum class Rank { Int, SizeT, Double };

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

Rank rankOf(const Value& v) {
    if (v.kind() == Value::Kind::Double) return Rank::Double;
    if (v.kind() == Value::Kind::SizeT) return Rank::SizeT;
    return Rank::Int;
}

int64_t asSigned(const Value& v) { return v.kind() == Value::Kind::Char ? int64_t(v.asChar()) : int64_t(v.asInt()); }

uint64_t asUnsigned(const Value& v) { return v.kind() == Value::Kind::SizeT ? v.asSizeT() : uint64_t(asSigned(v)); }

double asReal(const Value& v) {
    if (v.kind() == Value::Kind::Double) return v.asDouble();
    if (v.kind() == Value::Kind::SizeT) return double(v.asSizeT());
    return double(asSigned(v));
}

int32_t wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

[[noreturn]] void refuse(const std::string& op, const Value& left, const Value& right) {
    throw std::invalid_argument("cannot apply '" + op + "' to " + left.typeName() + " and " + right.typeName());
}

Value onDoubles(const std::string& op, double a, double b) {
    if (op == "+") return Value::ofDouble(a + b);
    if (op == "-") return Value::ofDouble(a - b);
    if (op == "*") return Value::ofDouble(a * b);
    if (op == "/") return Value::ofDouble(a / b);
    if (op == "%") return Value::ofDouble(std::fmod(a, b));
    throw std::invalid_argument("cannot apply '" + op + "' to a double");
}

Value onUnsigned(const std::string& op, uint64_t a, uint64_t b) {
    if ((op == "/" || op == "%") && b == 0) throw std::domain_error("division by zero");
    if (op == "+") return Value::ofSizeT(a + b);
    if (op == "-") return Value::ofSizeT(a - b);
    if (op == "*") return Value::ofSizeT(a * b);
    if (op == "/") return Value::ofSizeT(a / b);
    if (op == "%") return Value::ofSizeT(a % b);
    if (op == "&") return Value::ofSizeT(a & b);
    if (op == "|") return Value::ofSizeT(a | b);
    if (op == "^") return Value::ofSizeT(a ^ b);
    if (op == "<<") return Value::ofSizeT(a << (b & 63));
    if (op == ">>") return Value::ofSizeT(a >> (b & 63));
    throw std::invalid_argument("unknown operator '" + op + "'");
}

Value onInts(const std::string& op, int64_t a, int64_t b) {
    if ((op == "/" || op == "%") && b == 0) throw std::domain_error("division by zero");
    if (op == "+") return Value::ofInt(wrap(a + b));
    if (op == "-") return Value::ofInt(wrap(a - b));
    if (op == "*") return Value::ofInt(wrap(a * b));
    if (op == "/") return Value::ofInt(wrap(a / b));
    if (op == "%") return Value::ofInt(wrap(a % b));
    if (op == "&") return Value::ofInt(wrap(a & b));
    if (op == "|") return Value::ofInt(wrap(a | b));
    if (op == "^") return Value::ofInt(wrap(a ^ b));
    if (op == "<<") return Value::ofInt(wrap(int64_t(uint32_t(a) << (b & 31))));
    if (op == ">>") return Value::ofInt(wrap(a >> (b & 31)));
    throw std::invalid_argument("unknown operator '" + op + "'");
}

Value numeric(const std::string& op, const Value& left, const Value& right) {
    const Rank rank = std::max(rankOf(left), rankOf(right));
    if (isComparison(op)) {
        if (rank == Rank::Double) return compared(op, order(asReal(left), asReal(right)));
        if (rank == Rank::SizeT) return compared(op, order(asUnsigned(left), asUnsigned(right)));
        return compared(op, order(asSigned(left), asSigned(right)));
    }
    if (rank == Rank::Double) return onDoubles(op, asReal(left), asReal(right));
    if (rank == Rank::SizeT) return onUnsigned(op, asUnsigned(left), asUnsigned(right));
    return onInts(op, asSigned(left), asSigned(right));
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
        if (lk == Value::Kind::Error) return compared(op, left.text() == right.text() ? 0 : 1);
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
    if (op == "~") {
        if (kind == Value::Kind::Double) throw std::invalid_argument("cannot apply '~' to a double");
        if (kind == Value::Kind::SizeT) return Value::ofSizeT(~operand.asSizeT());
        return Value::ofInt(wrap(~asSigned(operand)));
    }
    if (kind == Value::Kind::Double) return Value::ofDouble(op == "-" ? -operand.asDouble() : operand.asDouble());
    if (kind == Value::Kind::SizeT) return Value::ofSizeT(op == "-" ? uint64_t(0) - operand.asSizeT() : operand.asSizeT());
    return Value::ofInt(wrap(op == "-" ? -asSigned(operand) : asSigned(operand)));
}

bool Arithmetic::equal(const Value& left, const Value& right) {
    const bool comparable = (left.isNumber() && right.isNumber()) ||
                            (left.kind() == right.kind() && !left.isAggregate() && left.kind() != Value::Kind::Function);
    return comparable && binary("==", left, right).asBool();
}

std::string Arithmetic::withArticle(const std::string& typeName) {
    const bool vowel = !typeName.empty() && std::string("aeiouAEIOU").find(typeName[0]) != std::string::npos;
    return (vowel ? "an " : "a ") + typeName;
}

}  // namespace script
