#include "admin/script/NumberLibrary.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <string>

#include "admin/script/LibrarySupport.h"
#include "admin/script/NumberType.h"

namespace script {
namespace {
using namespace library;

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The number a text begins with, read as a C++ stream reads one: spaces first, then a sign and decimal
// digits, the rest ignored ("480Mbps" is 480, "0x1F" 0); no digits give 0, a number past the type's range
// its nearest end (an unsigned type takes a negative number modulo its range, as strtoul does). A char
// is the text's first character after the spaces.
Value integerOfText(const std::string& s, const NumberType& type) {
    size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    if (type.kind == Kind::Char) return Value::ofChar(i < s.size() ? s[i] : '\0');
    const bool negative = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    uint64_t magnitude = 0;
    bool overflow = false;
    for (; i < s.size() && isDigit(s[i]); ++i) {
        const uint64_t digit = uint64_t(s[i] - '0');
        if (magnitude > (UINT64_MAX - digit) / 10) overflow = true;
        else magnitude = magnitude * 10 + digit;
    }
    const uint64_t highest = type.isSigned ? (uint64_t(1) << (type.bits - 1)) - 1 : (type.bits == 64 ? UINT64_MAX : (uint64_t(1) << type.bits) - 1);
    if (!type.isSigned) {
        if (overflow || magnitude > highest) return type.integer(highest);
        return type.integer(negative ? uint64_t(0) - magnitude : magnitude);
    }
    if (negative) return type.integer(overflow || magnitude > highest + 1 ? ~highest : uint64_t(0) - magnitude);
    return type.integer(overflow || magnitude > highest ? highest : magnitude);
}

// The decimal number a text begins with, as a C++ stream reads one ("2.5GB" is 2.5; "inf", "nan" and
// "0x10" are 0, not numbers in decimal).
Value realOfText(const std::string& s, const NumberType& type) {
    size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    const size_t start = i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    size_t digits = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) ++digits;
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && isDigit(s[i]); ++i) ++digits;
    }
    if (digits == 0) return type.real(0);
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t exponent = i + 1;
        if (exponent < s.size() && (s[exponent] == '-' || s[exponent] == '+')) ++exponent;
        if (exponent < s.size() && isDigit(s[exponent])) {
            for (i = exponent; i < s.size() && isDigit(s[i]); ++i) {
            }
        }
    }
    // A number past the type's range is its largest, as the stream gives it.
    const double d = std::strtod(s.substr(start, i - start).c_str(), nullptr);
    const double largest = type.kind == Kind::Float ? double(std::numeric_limits<float>::max()) : std::numeric_limits<double>::max();
    return type.real(std::max(-largest, std::min(largest, d)));
}

// `value` as a number of `type`: numbers convert as in C++, a bool is 0 or 1, a string is read (its
// bytes charged first).
Value converted(Interpreter& in, const Value& value, const NumberType& type) {
    if (value.kind() == Kind::String) in.chargeBytes(value.text().size());
    if (value.isNumber()) return type.convert(value);
    if (value.kind() == Kind::Bool) return type.convert(Value::ofInt(value.asBool() ? 1 : 0));
    if (value.kind() == Kind::String) return type.floating ? realOfText(value.text(), type) : integerOfText(value.text(), type);
    throw std::invalid_argument("cannot convert " + Arithmetic::withArticle(value.typeName()));
}

const Op kBinaryOperators[] = {Op::Add,       Op::Subtract,   Op::Multiply, Op::Divide,    Op::Modulo,    Op::BitAnd,
                               Op::BitOr,     Op::BitXor,     Op::ShiftLeft, Op::ShiftRight, Op::Equal,    Op::NotEqual,
                               Op::Less,      Op::LessEqual,  Op::Greater,   Op::GreaterEqual};
const Op kUnaryOperators[] = {Op::Subtract, Op::Add, Op::Not, Op::BitNot};
}  // namespace

void NumberLibrary::install(Interpreter& in) {
    conversions(in);
    operators(in);
}

void NumberLibrary::conversions(Interpreter& in) {
    size_t count = 0;
    const NumberType* types = NumberType::all(&count);
    for (size_t i = 0; i < count; ++i) {
        const NumberType* type = &types[i];
        const Body convert = [&in, type](Arguments& a) { return converted(in, a[0], *type); };
        add(in, type->name, 1, convert);
        add(in, std::string("to_") + type->name, 1, convert);
        // T() is a zero of the type, as each type's default constructor gives (what new(x) calls).
        add(in, type->name, 0, [type](Arguments&) { return type->floating ? type->real(0) : type->integer(0); });
    }
    for (const char* alias : {"int32_t", "uint32_t", "int64_t", "uint64_t"}) {
        const NumberType* type = NumberType::named(alias);
        const Body convert = [&in, type](Arguments& a) { return converted(in, a[0], *type); };
        add(in, alias, 1, convert);
        add(in, std::string("to_") + alias, 1, convert);
        add(in, alias, 0, [type](Arguments&) { return type->integer(0); });
    }
    auto toString = [&in](Arguments& a) {
        return a[0].kind() == Kind::String && !in.hasScriptToString() ? a[0] : in.makeString(in.textOf(a[0]));
    };
    add(in, "to_string", 1, toString);
    add(in, "string", 1, toString);
    add(in, "string", 0, [&in](Arguments&) { return in.makeString(""); });
    add(in, "bool", 0, [](Arguments&) { return Value::ofBool(false); });
    add(in, "bool", 1, [](Arguments& a) {
        if (a[0].kind() != Kind::Bool) refuse("a bool", a[0]);
        return a[0];
    });
    add(in, "to_bool", 1, [](Arguments& a) {
        if (a[0].kind() == Kind::Bool) return a[0];
        if (a[0].kind() == Kind::String && (a[0].text() == "true" || a[0].text() == "false")) {
            return Value::ofBool(a[0].text() == "true");
        }
        throw std::invalid_argument("cannot convert " + Arithmetic::withArticle(a[0].typeName()));
    });
}

void NumberLibrary::operators(Interpreter& in) {
    for (const Op op : kBinaryOperators) {
        const bool equality = op == Op::Equal || op == Op::NotEqual;
        auto accepts = [op, equality](const Arguments& a) {
            return Arithmetic::applies(op, a[0], a[1]) || (equality && Interpreter::isContainer(a[0]) && a[0].kind() == a[1].kind());
        };
        add(in, operatorText(op), 2, [&in, op, equality](Arguments& a) {
            if (equality && Interpreter::isContainer(a[0]) && a[0].kind() == a[1].kind()) {
                return Value::ofBool(in.vectorsEqual(a[0], a[1]) == (op == Op::Equal));
            }
            if (op == Op::Add && a[0].kind() == Kind::String && (a[1].kind() == Kind::String || a[1].kind() == Kind::Char)) {
                const size_t size = a[0].text().size() + (a[1].kind() == Kind::String ? a[1].text().size() : 1);
                if (size > in.limits().maxStringBytes) {
                    throw std::length_error("string longer than the limit of " + std::to_string(in.limits().maxStringBytes) + " bytes");
                }
                in.needRoom(size);
                in.chargeBytes(size);
            }
            in.chargeComparison(a[0], a[1]);  // '+' of strings: their copy, charged below
            Value result = Arithmetic::binary(op, a[0], a[1]);
            return result.kind() == Kind::String ? in.makeString(result.text()) : result;
        }, accepts);
    }
    for (const Op op : kUnaryOperators) {
        add(in, operatorText(op), 1, [op](Arguments& a) { return Arithmetic::unary(op, a[0]); },
            [op](const Arguments& a) { return Arithmetic::appliesUnary(op, a[0]); });
    }
}

}  // namespace script
