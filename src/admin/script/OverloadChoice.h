// OverloadChoice: which overload of a function a call takes. Among the overloads of the call's arity, the
// best fit of the arguments' types comes first: a parameter of the argument's own type fits best, then
// a host function's conversion (another integer type that fits an int, a number for a double, a host
// pointer of a derived type) and an untyped parameter; at equal fit a guarded overload goes before an
// unguarded one, and otherwise the order of definition holds. An overload whose guard fails gives way to
// the next. When no overload takes the arguments as they are, a script overload whose typed number
// parameters take the numbers converted is taken, if exactly one does (`def f(double d)` takes f(2)), as
// the language converts numbers between its types for a call. The guards are run by the GuardTest the caller gives (the evaluator). Also the same questions for
// call_exists, for a script's own overload of an operator or of to_string, and the parameter types
// that reflection reports. Reads the engine's host types; holds nothing else. The engine's thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "admin/script/FunctionSet.h"
#include "admin/script/HostTypeRegistry.h"
#include "admin/script/Value.h"

namespace script {

class OverloadChoice {
public:
    // Whether `overload`'s guard passes for `arguments` (it may run script code and throw).
    using GuardTest = std::function<bool(const Overload& overload, const std::vector<Value>& arguments)>;

    struct Choice {
        const Overload* overload = nullptr;  // null: no overload takes the arguments
        std::vector<Value> converted;        // the arguments converted to the overload's parameters (a
                                             // host function's, or a script function's numbers)
        bool scriptConverted = false;        // a script function takes `converted`, not the arguments
        bool arityFound = false;             // an overload of the call's arity exists
        bool guardsFailed = false;           // an overload's guard refused the arguments
    };

    // `types` (not owned) must outlive the choice.
    explicit OverloadChoice(const HostTypeRegistry& types) : types_(types) {}

    // The overload of `overloads` that a call with `arguments` takes.
    Choice choose(const std::vector<std::shared_ptr<const Overload>>& overloads, const std::vector<Value>& arguments,
                  const GuardTest& guardPasses) const;
    // Whether a call with `arguments` would find an overload (guards run).
    bool callable(const std::vector<std::shared_ptr<const Overload>>& overloads, const std::vector<Value>& arguments,
                  const GuardTest& guardPasses) const;
    // The best script overload (not a host function or a constructor) for `arguments`, guards run; null
    // when none takes them. An overload taken with numbers converted converts `*arguments`.
    const Overload* scriptOverload(const std::vector<std::shared_ptr<const Overload>>& overloads,
                                   std::vector<Value>* arguments, const GuardTest& guardPasses) const;

    // How far `argument` is from the type a script parameter names: 0 its own type, 1 a base ("Object"
    // for an object, an error's base class), -1 not at all. An empty type takes anything (0).
    int matchType(const std::string& type, const Value& argument) const;
    // The cost of a script overload for `arguments` (-1: it does not take them).
    int matchScript(const Overload& overload, const std::vector<Value>& arguments) const;
    // The cost of a host function for `arguments`, converting them to its parameters' kinds (-1: it
    // does not take them).
    int matchNative(const NativeFunction& native, std::vector<Value>* arguments) const;
    // The parameter type names of an overload, its result type first ("Object" where any type goes).
    std::vector<std::string> parameterTypes(const Overload& overload) const;
    // Why no overload took the arguments, as an error message.
    static std::string mismatch(const std::string& name, const Choice& choice, const std::vector<Value>& arguments);

private:
    // The one script overload that takes `arguments` once its typed number parameters convert them
    // (into `*converted`), its guard run; null when none or more than one does.
    const Overload* withConversions(const std::vector<std::shared_ptr<const Overload>>& overloads,
                                    const std::vector<Value>& arguments, std::vector<Value>* converted,
                                    const GuardTest& guardPasses) const;
    const HostTypeRegistry& types_;
};

}  // namespace script
