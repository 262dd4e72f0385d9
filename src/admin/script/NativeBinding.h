// NativeBinding: turns a C++ callable into a NativeFunction: the parameter kinds come from its
// signature, and the invoker converts script values to C++ arguments and the result back.
// Supported parameters: int, double, bool, std::string (by value or const reference), size_t, Value, T*
// of a registered host type (null refused) and Nullable<T> (null allowed). Results: those, and void.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "admin/script/FunctionSet.h"
#include "admin/script/HostTypeRegistry.h"
#include "admin/script/Value.h"

namespace script {

// A host pointer parameter that accepts null.
template <class T>
struct Nullable {
    // Holds the host pointer exactly as the argument carried it; get() below does no null check,
    // so a null argument stays null.
    T* pointer = nullptr;
};

namespace binding {

// Left undefined, so a parameter type without a specialization below fails to compile.
template <class T>
struct Arg;

template <>
struct Arg<int> {
    // parameter() gives the kind recorded in the NativeFunction's parameter list; get() reads an
    // argument of that kind from the script value.
    static NativeParameter parameter() { return {NativeParameter::Kind::Int}; }
    static int get(const Value& v) { return v.asInt(); }
};
template <>
struct Arg<double> {
    static NativeParameter parameter() { return {NativeParameter::Kind::Double}; }
    static double get(const Value& v) { return v.asDouble(); }
};
template <>
struct Arg<bool> {
    static NativeParameter parameter() { return {NativeParameter::Kind::Bool}; }
    static bool get(const Value& v) { return v.asBool(); }
};
template <>
struct Arg<std::string> {
    static NativeParameter parameter() { return {NativeParameter::Kind::String}; }
    // Returns a reference into the Value, so nothing is copied here; a callable taking std::string
    // by value makes its own copy.
    static const std::string& get(const Value& v) { return v.text(); }
};
template <>
struct Arg<size_t> {
    static NativeParameter parameter() { return {NativeParameter::Kind::SizeT}; }
    static size_t get(const Value& v) { return size_t(v.asSizeT()); }
};
template <>
struct Arg<Value> {
    static NativeParameter parameter() { return {NativeParameter::Kind::Any}; }
    static const Value& get(const Value& v) { return v; }
};
template <class T>
struct Arg<T*> {
    // The third field false marks null as refused; Nullable below passes true to accept it.
    static NativeParameter parameter() { return {NativeParameter::Kind::Host, typeid(T), false}; }
    static T* get(const Value& v) { return static_cast<T*>(v.hostPointer()); }
};
template <class T>
struct Arg<Nullable<T>> {
    static NativeParameter parameter() { return {NativeParameter::Kind::Host, typeid(T), true}; }
    static Nullable<T> get(const Value& v) { return {static_cast<T*>(v.hostPointer())}; }
};

template <class R>
struct Result {
    // Only declared: the specializations below define it, so an unsupported result type fails at
    // link time.
    static Value make(HostTypeRegistry&, R r);
};
template <>
inline Value Result<int>::make(HostTypeRegistry&, int r) { return Value::ofInt(r); }
template <>
inline Value Result<double>::make(HostTypeRegistry&, double r) { return Value::ofDouble(r); }
template <>
inline Value Result<bool>::make(HostTypeRegistry&, bool r) { return Value::ofBool(r); }
template <>
inline Value Result<std::string>::make(HostTypeRegistry&, std::string r) { return Value::ofString(std::move(r)); }
template <>
inline Value Result<size_t>::make(HostTypeRegistry&, size_t r) { return Value::ofSizeT(r); }
template <>
inline Value Result<Value>::make(HostTypeRegistry&, Value r) { return r; }
template <class T>
struct Result<T*> {
    static Value make(HostTypeRegistry& types, T* r) {
        using Bare = std::remove_cv_t<T>;
        // const is stripped so `const T*` and `T*` results map to the same typeid in the registry.
        return Value::ofHost(types.ensure(typeid(Bare), ""), const_cast<Bare*>(r));
    }
};

template <class R, class... A, size_t... I>
Value call(const std::function<R(A...)>& f, HostTypeRegistry& types, std::vector<Value>& args,
           std::index_sequence<I...>) {
    // A void callable yields an empty Value.
    if constexpr (std::is_void_v<R>) {
        f(Arg<std::decay_t<A>>::get(args[I])...);
        return Value();
    } else {
        return Result<std::decay_t<R>>::make(types, f(Arg<std::decay_t<A>>::get(args[I])...));
    }
}

template <class R, class... A>
std::shared_ptr<const NativeFunction> make(std::function<R(A...)> f, HostTypeRegistry& types) {
    auto native = std::make_shared<NativeFunction>();
    native->parameters = {Arg<std::decay_t<A>>::parameter()...};
    // Only the pointer is captured, so the registry must outlive the returned function.
    HostTypeRegistry* registry = &types;
    // For int(double, std::string) the sequence is 0,1, giving f(args[0].asDouble(),
    // args[1].text()), wrapped by Value::ofInt.
    native->invoke = [f = std::move(f), registry](std::vector<Value>& args) {
        return call(f, *registry, args, std::index_sequence_for<A...>{});
    };
    return native;
}

}  // namespace binding
}  // namespace script
