/*
 * Builds the table of the language's numeric types and applies C++'s numeric rules to it. of() and
 * named() look types up by kind or by script name. promoted() gives the type a unary operator
 * works in, and common() builds on it for the type two operands meet in. convert() turns a Value
 * into a type: converts() range-checks a floating source, and integer() cuts an integer to the
 * type's width. All of it reads constant tables, so nothing here holds state.
 */
#include "admin/script/NumberType.h"

#include <cmath>
#include <stdexcept>

namespace script {
namespace {
using K = Value::Kind;

// Fields are kind, name, bits, isSigned, floating, rank. of() falls back to the first entry (int),
// and named() returns the first entry whose name matches. size_t shares rank 2 with long, and the
// floating types have rank 0 because they never reach a rank comparison.
const NumberType kTypes[] = {
    {K::Int, "int", 32, true, false, 1},
    {K::UnsignedInt, "unsigned_int", 32, false, false, 1},
    {K::Long, "long", 64, true, false, 2},
    {K::UnsignedLong, "unsigned_long", 64, false, false, 2},
    {K::LongLong, "long_long", 64, true, false, 3},
    {K::UnsignedLongLong, "unsigned_long_long", 64, false, false, 3},
    {K::SizeT, "size_t", 64, false, false, 2},
    {K::Char, "char", 8, true, false, 0},
    {K::Int8, "int8_t", 8, true, false, 0},
    {K::UInt8, "uint8_t", 8, false, false, 0},
    {K::Int16, "int16_t", 16, true, false, 0},
    {K::UInt16, "uint16_t", 16, false, false, 0},
    {K::Float, "float", 32, true, true, 0},
    {K::Double, "double", 64, true, true, 0},
};

// Other names of the same types, as the language has them on this machine.
struct Alias {
    const char* name;
    K kind;
};
// The fixed-width aliases name the long kinds, not long long. named() only looks here after kTypes
// has no match.
const Alias kAliases[] = {{"int32_t", K::Int}, {"uint32_t", K::UnsignedInt}, {"int64_t", K::Long},
                          {"uint64_t", K::UnsignedLong}};

// Gives the unsigned type at the signed type's rank: long long maps to unsigned long long, long to
// unsigned long, and anything else to unsigned int.
const NumberType& unsignedOf(const NumberType& type) {
    return NumberType::of(type.kind == K::LongLong ? K::UnsignedLongLong : type.kind == K::Long ? K::UnsignedLong : K::UnsignedInt);
}
}  // namespace

// Linear search of kTypes; a kind missing from the table, such as a string, gets the int entry
// rather than an error.
const NumberType& NumberType::of(Value::Kind kind) {
    for (const NumberType& type : kTypes) {
        if (type.kind == kind) return type;
    }
    return kTypes[0];
}

// The pointer points into a static table, so it stays valid for the whole program; unknown names
// give nullptr.
const NumberType* NumberType::named(const std::string& name) {
    for (const NumberType& type : kTypes) {
        if (name == type.name) return &type;
    }
    for (const Alias& alias : kAliases) {
        if (name == alias.name) return &of(alias.kind);
    }
    return nullptr;
}

// `*count` is written before the pointer to the static array is returned.
const NumberType* NumberType::all(size_t* count) {
    *count = sizeof kTypes / sizeof kTypes[0];
    return kTypes;
}

// A float stays a float here, with no promotion to double. Every rank-0 integer becomes int, e.g.
// uint16_t and char both give int.
const NumberType& NumberType::promoted(Value::Kind kind) {
    const NumberType& type = of(kind);
    if (type.floating) return type;
    if (type.rank == 0) return of(K::Int);
    // 64-bit integers are computed as a long or an unsigned long, whichever type they were.
    if (kind == K::LongLong) return of(K::Long);
    if (kind == K::UnsignedLongLong) return of(K::UnsignedLong);
    return type;
}

// Worked cases: int with unsigned_int gives unsigned_int (same rank, so the unsigned side wins).
// long with unsigned_int gives long (64 bits beat 32). unsigned_long with size_t gives size_t
// whichever side it is on. Any double operand gives double; otherwise a float operand gives float.
const NumberType& NumberType::common(Value::Kind left, Value::Kind right) {
    const NumberType& a = promoted(left);
    const NumberType& b = promoted(right);
    if (a.floating || b.floating) return (a.kind == K::Double || b.kind == K::Double) ? of(K::Double) : of(K::Float);
    if (a.isSigned == b.isSigned) {
        if (a.rank != b.rank) return a.rank > b.rank ? a : b;
        return b.kind == K::SizeT ? b : a;
    }
    const NumberType& u = a.isSigned ? b : a;
    const NumberType& s = a.isSigned ? a : b;
    if (u.rank >= s.rank) return u;
    if (s.bits > u.bits) return s;
    return unsignedOf(s);
}

// Integers are read as their 64 stored bits. A signed type reinterprets them as int64_t, so a
// sign-extended int -1 gives -1.0, while an unsigned type gives the unsigned value.
double realOf(const Value& number) {
    if (number.kind() == K::Double || number.kind() == K::Float) return number.asDouble();
    const NumberType& type = NumberType::of(number.kind());
    return type.isSigned ? double(int64_t(number.asSizeT())) : double(number.asSizeT());
}

// Only widths under 64 are masked. For int8_t from 200: the mask is 0xFF, bit 7 is set, so the
// high bits are filled and the value is -56.
Value NumberType::integer(uint64_t value) const {
    if (bits < 64) {
        const uint64_t mask = (uint64_t(1) << bits) - 1;
        value &= mask;
        if (isSigned && (value >> (bits - 1)) & 1) value |= ~mask;
    }
    return Value::ofNumber(kind, value);
}

// A float target goes through a cast to float, so the stored double holds only single precision.
Value NumberType::real(double value) const {
    return Value::ofReal(kind, kind == K::Float ? double(float(value)) : value);
}

// Integer sources and floating targets always pass. A floating source is truncated toward zero and
// must lie in [low, high): for int8_t that is [-128, 128), so 127.9 passes and 128.0 fails. A NaN
// fails every comparison and is refused.
bool NumberType::converts(const Value& number) const {
    if (floating || (number.kind() != K::Double && number.kind() != K::Float)) return true;
    const double v = std::trunc(number.asDouble());
    const double low = isSigned ? -std::ldexp(1.0, bits - 1) : 0.0;
    const double high = isSigned ? std::ldexp(1.0, bits - 1) : std::ldexp(1.0, bits);
    return v >= low && v < high;
}

// Three paths: a floating target takes any number through realOf; a floating source into an
// integer type is range-checked and then truncated; an integer source wraps through integer(), so
// int 300 converted to uint8_t gives 44.
Value NumberType::convert(const Value& number) const {
    if (floating) return real(realOf(number));
    if (number.kind() == K::Double || number.kind() == K::Float) {
        if (!converts(number)) throw std::out_of_range("value out of range");
        const double v = std::trunc(number.asDouble());
        return integer(isSigned ? uint64_t(int64_t(v)) : uint64_t(v));
    }
    return integer(number.asSizeT());
}

}  // namespace script
