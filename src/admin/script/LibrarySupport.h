// LibrarySupport: the small helpers the standard library's groups share: adding a host function that
// takes any values, checking an argument's kind with an error that names what was wanted, and reading a
// position or a function's bool answer. Inline;
// stateless.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "admin/script/Aggregate.h"
#include "admin/script/Arithmetic.h"
#include "admin/script/FunctionSet.h"
#include "admin/script/Interpreter.h"
#include "admin/script/Value.h"

namespace script {
namespace library {

using Arguments = std::vector<Value>;
using Body = std::function<Value(Arguments&)>;
using Accepts = std::function<bool(const Arguments&)>;
using Kind = Value::Kind;

// Adds a host function of `arity` parameters that take any value; `accepts`, when given, says which
// values it takes (for call_exists).
inline void add(Interpreter& in, const std::string& name, size_t arity, Body body, Accepts accepts = Accepts()) {
    auto native = std::make_shared<NativeFunction>();
    native->parameters.assign(arity, NativeParameter{});
    native->invoke = std::move(body);
    native->accepts = std::move(accepts);
    in.addNative(name, std::move(native));
}

[[noreturn]] inline void refuse(const std::string& what, const Value& value) {
    throw std::invalid_argument("needs " + what + ", not " + Arithmetic::withArticle(value.typeName()));
}

inline const std::string& textArgument(const Value& value) {
    if (value.kind() != Kind::String) refuse("a string", value);
    return value.text();
}

inline Aggregate& vectorArgument(const Value& value) {
    if (value.kind() != Kind::Vector) refuse("a Vector", value);
    return *value.aggregate();
}

inline Aggregate& mapArgument(const Value& value) {
    if (value.kind() != Kind::Map) refuse("a Map", value);
    return *value.aggregate();
}

inline const FunctionSet& functionArgument(const Value& value) {
    if (value.kind() != Kind::Function) refuse("a function", value);
    return *value.functions();
}

// A count: an integer of 0 or more, of any integer type.
inline uint64_t countArgument(const Value& value) {
    if (value.isIntegral() && (value.kind() == Kind::SizeT || value.kind() == Kind::UnsignedInt ||
                               value.kind() == Kind::UnsignedLong || value.kind() == Kind::UnsignedLongLong ||
                               value.kind() == Kind::UInt8 || value.kind() == Kind::UInt16 || int64_t(value.asSizeT()) >= 0)) {
        return value.asSizeT();
    }
    refuse("a count (an integer of 0 or more)", value);
}

// A new Vector holding `items` (each stored as a container stores it), counted in the memory budget.
inline Value vectorOf(Interpreter& in, std::vector<Value> items) {
    in.needRoom(items.size() * sizeof(Value));
    in.chargeSteps(items.size() / 8);
    Value vector = in.makeAggregate(Kind::Vector);
    vector.aggregate()->items = std::move(items);
    in.changed(vector);
    return vector;
}

// A size as the library returns one: a size_t.
inline Value sizeOf(uint64_t n) { return Value::ofSizeT(n); }

// A position as the language passes one to the library, a size_t: a floating value is cut to an
// integer, and a negative one is past every end.
inline uint64_t positionOf(const Value& v) {
    if (v.isIntegral()) return v.asSizeT();
    if (!v.isNumber()) refuse("a number", v);
    const double d = v.asDouble();
    return d > -9.2e18 && d < 9.2e18 ? uint64_t(int64_t(d)) : UINT64_MAX;
}

// The answer of a function given to `name` (filter, find, ...), which must be a bool.
inline bool truth(const Value& v, const char* name) {
    if (v.kind() != Kind::Bool) throw std::invalid_argument(std::string("the function given to ") + name + " must return a bool");
    return v.asBool();
}

}  // namespace library
}  // namespace script
