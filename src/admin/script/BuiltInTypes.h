// BuiltInTypes: the names of the language's own types besides the numbers (see NumberType), and its
// error classes with their bases: a catch of a base class catches the derived ones too, and a host
// function's exception is seen as one of them. Constants and pure functions; any thread.
#pragma once

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "admin/script/Aggregate.h"
#include "admin/script/NumberType.h"

namespace script {
namespace builtin {

const char* const kPlainTypes[] = {"bool",         "string",       "Function",     "Vector",        "Map",
                                   "Pair",         "Map_Pair",     "Object",       "Range",         "Vector_Range",
                                   "Map_Range",    "string_Range", "Type_Info",    "Dynamic_Object", "exception",
                                   "runtime_error", "eval_error",  "arithmetic_error", "out_of_range", "logic_error",
                                   "length_error"};

// Whether scripts can name `type` without a class or host type of that name.
inline bool isPlainType(const std::string& type) {
    return NumberType::named(type) ||
           std::any_of(std::begin(kPlainTypes), std::end(kPlainTypes), [&](const char* t) { return type == t; });
}

// The name type_name() and a Type_Info give for the type `name`: a long is the int64_t, an unsigned long
// the size_t and an unsigned int the uint32_t it is on this platform, and an arithmetic error a
// runtime_error (a catch still tells it apart).
inline std::string shownTypeName(const std::string& name) {
    if (const NumberType* number = NumberType::named(name)) {
        switch (number->kind) {
            case Value::Kind::Long: return "int64_t";
            case Value::Kind::UnsignedLong: return "size_t";
            case Value::Kind::UnsignedInt: return "uint32_t";
            default: return number->name;
        }
    }
    return name == "arithmetic_error" ? "runtime_error" : name;
}

// The name type_name() gives a value: an object of any class is a Dynamic_Object; an undefined value
// has none ("").
inline std::string shownTypeName(const Value& value) {
    if (value.kind() == Value::Kind::Null) return "";
    // An object of any class is a Dynamic_Object, and so is a retro() range (the prelude's class).
    if (value.kind() == Value::Kind::Object || (value.kind() == Value::Kind::Range && value.aggregate()->className == "retro")) {
        return "Dynamic_Object";
    }
    return shownTypeName(value.typeName());
}

struct ErrorClass {
    const char* name;
    const char* base;
};
const ErrorClass kErrorClasses[] = {{"runtime_error", "exception"},     {"logic_error", "exception"},
                                    {"eval_error", "runtime_error"},    {"arithmetic_error", "runtime_error"},
                                    {"out_of_range", "logic_error"},    {"length_error", "logic_error"}};

// Whether an error of `errorClass` is a `wanted` (its own class or one of its bases).
inline bool errorIs(const char* errorClass, const std::string& wanted) {
    for (const char* at = errorClass; at && *at;) {
        if (wanted == at) return true;
        const char* base = nullptr;
        for (const ErrorClass& known : kErrorClasses) {
            if (std::string(known.name) == at) base = known.base;
        }
        at = base;
    }
    return wanted == "exception";
}

// A library function's error whose text is the language's own: kept as it is (not prefixed with the
// function's name), of the given class.
class LibraryError : public std::runtime_error {
public:
    explicit LibraryError(const std::string& message, const char* errorClass = "runtime_error")
        : std::runtime_error(message), errorClass_(errorClass) {}
    const char* errorClass() const { return errorClass_; }

private:
    const char* errorClass_;  // a static text
};

// The class an exception of a host function is seen as.
inline const char* errorClassOf(const std::exception& error) {
    if (const auto* library = dynamic_cast<const LibraryError*>(&error)) return library->errorClass();
    if (dynamic_cast<const std::domain_error*>(&error)) return "arithmetic_error";
    if (dynamic_cast<const std::out_of_range*>(&error)) return "out_of_range";
    if (dynamic_cast<const std::length_error*>(&error)) return "length_error";
    if (typeid(error) == typeid(std::runtime_error)) return "runtime_error";  // a library function's own refusal
    return "eval_error";
}

}  // namespace builtin
}  // namespace script
