// Calls: how the interpreter runs a call. A call expression's function and arguments (a variable given
// as an argument is passed itself, so that the callee's '=' reaches the caller), the overload the
// OverloadChoice picks, and then a script function in a frame of its own (its parameters bound, `this`
// for a method or for a function held in an object's attribute), a host function (its exceptions turned
// into script errors that name the call), a bound function, a class's constructor. Also method calls and
// attributes read through functions (x.f(a) is f(x, a), x.name is name(x)), method_missing, and the
// function values bind() makes. Belongs to the Interpreter, which owns it and whose evaluator runs the
// bodies and guards it calls; the engine's thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "admin/script/FunctionSet.h"
#include "admin/script/OverloadChoice.h"
#include "admin/script/SyntaxNode.h"
#include "admin/script/Value.h"

namespace script {

class Interpreter;

// What a call passes beside its argument values: the variables the arguments name (a parameter is the
// caller's variable, so '=' on it reaches the caller; null where an argument is not a variable), and the
// object a function held in an attribute is called on (its `this`).
struct CallExtras {
    const std::vector<std::shared_ptr<Value>>* cells = nullptr;
    const Value* self = nullptr;
};

class Calls {
public:
    // `evaluator` (not owned) owns this part and outlives it.
    explicit Calls(Interpreter& evaluator);
    Calls(const Calls&) = delete;
    Calls& operator=(const Calls&) = delete;

    // ---- call expressions -----------------------------------------------------------------------------
    // f(a, b): a named function, a variable that holds a function, a constructor, or any expression's
    // function value.
    Value evalCall(const SyntaxNode& node);
    // x.f(a): an object's attribute that holds a function (x is its `this`), else f(x, a), else the
    // script's method_missing.
    Value evalMethodCall(const SyntaxNode& node);
    // x.name where x has no such attribute: name(x), else method_missing(x, "name").
    Value memberByCall(const SyntaxNode& node, const Value& object);
    // A call or attribute read of `name` on arguments[0] that no function answers, at `at`; `named` is
    // the function of that name that took none of the arguments (its error is the call's when nothing
    // else answers), or null.
    Value methodMissing(const SyntaxNode& at, const std::string& name, std::vector<Value> arguments,
                        const FunctionSet* named);
    // Whether print() writes `value` with the script's method_missing(value, "to_string"): a value the
    // language has no text for, which one of the script's method_missing functions takes.
    bool missingWrites(const Value& value, const SyntaxNode& at);
    // x.name where x's attribute `name`, added by assignment, holds `function`: its result when it takes
    // no arguments (x its `this`), else the function.
    Value calledAttribute(const SyntaxNode& node, const Value& object, const Value& function);

    // ---- running a call ------------------------------------------------------------------------------
    // Calls the overload of `set` that takes `arguments` (errors name `at`).
    Value callSet(const FunctionSet& set, std::vector<Value>& arguments, const SyntaxNode* at,
                  const CallExtras& extras = CallExtras());
    // Runs a script function (not a host function) with `arguments` in a frame of its own.
    Value callScript(const Overload& overload, std::vector<Value>& arguments, const SyntaxNode* at,
                     const CallExtras& extras = CallExtras());
    // Calls a function value from a host function (the library).
    Value callValue(const Value& function, std::vector<Value> arguments);
    // Whether a call of the function value with these arguments would find an overload (guards run).
    bool callable(const Value& function, const std::vector<Value>& arguments);
    // The script's own best overload of `name` for the arguments (not a host function), guards run;
    // null when there is none. Numbers it takes converted are converted in `*arguments`.
    const Overload* scriptOverload(const std::string& name, std::vector<Value>* arguments);

    // ---- function values -----------------------------------------------------------------------------
    // bind(): `function` with `bound` as its arguments, each placeholder `_` an argument of the function
    // made, in order; counted in the memory budget.
    Value bindFunction(const Value& function, std::vector<Value> bound);
    // A function value for one overload, named as its set.
    static Value functionOf(const std::string& name, std::shared_ptr<const Overload> overload);

private:
    void evaluateArguments(const SyntaxNode& node, size_t first, std::vector<Value>* arguments,
                           std::vector<std::shared_ptr<Value>>* cells = nullptr);
    std::shared_ptr<const FunctionSet> functionOfValue(const SyntaxNode& at, const Value& value);
    bool callByName(const SyntaxNode& node, std::shared_ptr<const FunctionSet>* set, Value* done);
    // name(object) where no function has the name: the object's attribute of that name, as the
    // language reads an attribute through a function of its name.
    Value attributeByCall(const SyntaxNode& node);
    bool mutateString(const SyntaxNode& call, const std::string& name, const SyntaxNode& object,
                      const std::vector<const SyntaxNode*>& rest, Value* result);
    bool mutatesString(const SyntaxNode& node, Value* done);
    std::shared_ptr<const FunctionSet> methodOf(const SyntaxNode& node, std::vector<Value>* arguments,
                                                std::vector<std::shared_ptr<Value>>* cells, Value* self);
    // Whether a method_missing overload is one the language asks for `object` (by its first parameter).
    bool missingTakes(const Overload& overload, const Value& object) const;
    // The script's method_missing overloads the language asks for `object`.
    std::vector<std::shared_ptr<const Overload>> missingFor(const Value& object, const SyntaxNode& at);
    // The overload of `set` that takes `arguments` (none: choice.overload is null), and the call of it.
    OverloadChoice::Choice chosen(const FunctionSet& set, const std::vector<Value>& arguments, const SyntaxNode* at);
    Value callChosen(OverloadChoice::Choice& choice, std::vector<Value>& arguments, const SyntaxNode* at,
                     const CallExtras& extras);
    Value callBound(const Overload& overload, std::vector<Value>& arguments, const SyntaxNode* at);
    Value callNative(const Overload& overload, std::vector<Value>& arguments, const SyntaxNode* at);
    Value construct(const std::string& className, std::vector<Value>& arguments, const SyntaxNode* at);
    Value newObject(const std::string& className, const SyntaxNode* at);
    // Binds a called function's parameters (and `this`) in the frame just entered.
    void bindParameters(const Overload& overload, const std::vector<Value>& arguments, const Value& object,
                        const CallExtras& extras = CallExtras());
    bool guardPasses(const Overload& overload, const std::vector<Value>& arguments);

    Interpreter& in_;
    OverloadChoice::GuardTest guardTest_;
};

}  // namespace script
