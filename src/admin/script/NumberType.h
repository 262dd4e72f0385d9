// NumberType: what the interpreter knows of each numeric kind of value: its name in scripts, its width,
// whether it is signed or floating, and its conversion rank, with the language's rules (those of C++ on
// a 64-bit Linux machine) for the type two operands meet in and for the promotion of small types. A
// table of constants; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "admin/script/Value.h"

namespace script {

struct NumberType {
    Value::Kind kind;
    const char* name;  // the script's name: "int", "unsigned_long", "float"
    int bits;          // 8, 16, 32 or 64 (a float counts 32, a double 64)
    bool isSigned;
    bool floating;
    int rank;          // integers: 0 (promoted to int), 1 int, 2 long, 3 long long

    // The type of a numeric kind (Int for a kind that is not numeric).
    static const NumberType& of(Value::Kind kind);
    // The type named `name` ("int", "long", "int64_t", ...), or nullptr.
    static const NumberType* named(const std::string& name);
    // Every numeric type, and how many there are.
    static const NumberType* all(size_t* count);

    // The type a unary operator works in: small integers become int, a long long a long, an unsigned
    // long long an unsigned long.
    static const NumberType& promoted(Value::Kind kind);
    // The type two operands of an arithmetic operator meet in.
    static const NumberType& common(Value::Kind left, Value::Kind right);

    // The value as a number of this type: integers wrap as C++ converts them; a floating value that does
    // not fit an integer type throws std::out_of_range.
    Value convert(const Value& number) const;
    // Whether convert() takes the number (a floating value must fit an integer type).
    bool converts(const Value& number) const;
    // An integer of this type from 64 bits (cut to the type's width, sign-extended when signed).
    Value integer(uint64_t bits) const;
    // A floating value of this type (a float is rounded to single precision).
    Value real(double value) const;
};

// Any number as a double.
double realOf(const Value& number);

}  // namespace script
