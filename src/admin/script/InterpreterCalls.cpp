/*
 * Carries out calls: evalCall and evalMethodCall evaluate arguments, find the function set (a
 * variable, a named function, an object's attribute or a class) and hand it to callSet, which lets
 * choose rank the set's overloads and then runs the chosen one as a native, bound, constructor or
 * script call. Ranking uses costs from matchType, matchScript and matchNative, where lower is
 * better and -1 means no fit, with guards tried only among fitting overloads. bindParameters fills
 * the frame FrameGuard has just pushed, for guard tests and calls alike. A variable given as an
 * argument travels as a shared cell beside its value, so the callee can assign to it.
 */
#include "admin/script/Interpreter.h"
#include "admin/script/InterpreterInternals.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "admin/script/Arithmetic.h"
#include "admin/script/NativeBinding.h"
#include "admin/script/NumberType.h"
#include "admin/script/ParseMeter.h"
#include "admin/script/Parser.h"
#include "admin/script/ScriptError.h"
#include "admin/script/StackBudget.h"
#include "admin/script/StandardLibrary.h"
#include "admin/script/ValueText.h"

namespace script {
using namespace internal;

// Calls: function values and bind(), the choice among overloads (types, then guards), script and host
// functions, constructors, methods and method_missing.

bool Interpreter::callable(const Value& function, std::vector<Value> arguments) {
    // Answers, without throwing, whether a call would find an overload: the first one of the right
    // arity that fits returns true, a bound function fits on arity alone, and a guardOnly overload
    // is taken without running its guard.
    if (function.kind() != Value::Kind::Function) return false;
    for (const auto& overload : function.functions()->overloads()) {
        if (overload->arity != arguments.size()) continue;
        if (overload->native) {
            // Native conversion works on a copy, so the caller's arguments stay as given.
            std::vector<Value> converted = arguments;
            if (matchNative(*overload->native, &converted) < 0) continue;
            if (!overload->native->accepts || overload->native->accepts(converted)) return true;
        } else if (overload->boundFunction.kind() == Value::Kind::Function) {
            return true;
        } else if (matchScript(*overload, arguments) >= 0 &&
                   (!overload->guard() || overload->guardOnly || guardPasses(*overload, arguments))) {
            return true;
        }
    }
    return false;
}

Value Interpreter::bindFunction(const Value& function, std::vector<Value> bound) {
    if (function.kind() != Value::Kind::Function) throw std::invalid_argument("needs a function, not " + Arithmetic::withArticle(function.typeName()));
    auto overload = std::make_shared<Overload>();
    overload->name = function.functions()->name();
    // The result takes one argument per placeholder: three bound values of which two are
    // placeholders give arity 2.
    overload->arity = size_t(std::count_if(bound.begin(), bound.end(), [](const Value& v) { return v.kind() == Value::Kind::Placeholder; }));
    // Held like a lambda: counted while it lives.
    const size_t bytes = sizeof(Overload) + sizeof(FunctionSet) + 64 + bound.size() * sizeof(Value);
    // The byte count is a fixed estimate, checked against live room and then added to live, with
    // the amount kept on the overload as charged.
    if (!budget_.liveRoomFor(bytes)) limitReached(here(), budget_.message(Budget::Overrun::Live));
    overload->boundFunction = function;
    for (const Value& value : bound) overload->bound.push_back(value);  // shared, as bind() holds its values
    overload->live = budget_.live();
    overload->charged = bytes;
    overload->live->add(bytes);
    const std::string name = overload->name;
    return functionOf(name, std::move(overload));
}

Value Interpreter::callBound(const Overload& overload, std::vector<Value>& arguments, const SyntaxNode* at) {
    std::vector<Value> merged;
    merged.reserve(overload.bound.size());
    size_t next = 0;
    // Placeholders take the call's arguments in order: bound (placeholder, 5, placeholder) called
    // with (1, 2) becomes (1, 5, 2).
    for (const Value& value : overload.bound) merged.push_back(value.kind() == Value::Kind::Placeholder ? arguments[next++] : value);
    // The bound function's call counts as one more level of depth.
    DepthGuard depth(this, at);
    return callSet(*overload.boundFunction.functions(), merged, at);
}

Value Interpreter::functionOf(const std::string& name, std::shared_ptr<const Overload> overload) {
    return Value::ofFunction(std::make_shared<FunctionSet>(name, std::vector<std::shared_ptr<const Overload>>{std::move(overload)}));
}

std::vector<std::string> Interpreter::parameterTypes(const Overload& overload) const {
    // The list starts with one "Object" entry before the parameters' types; a bound function gives
    // arity plus one entries, all "Object".
    std::vector<std::string> types{"Object"};
    if (!overload.native && !overload.definition) {  // a bound function takes anything
        types.resize(overload.arity + 1, "Object");
        return types;
    }
    if (overload.native) {
        for (const NativeParameter& parameter : overload.native->parameters) {
            switch (parameter.kind) {
                case NativeParameter::Kind::Any: types.push_back("Object"); break;
                case NativeParameter::Kind::Int: types.push_back("int"); break;
                case NativeParameter::Kind::Double: types.push_back("double"); break;
                case NativeParameter::Kind::Bool: types.push_back("bool"); break;
                case NativeParameter::Kind::String: types.push_back("string"); break;
                case NativeParameter::Kind::SizeT: types.push_back("size_t"); break;
                case NativeParameter::Kind::Host: {
                    const HostType* host = types_.find(parameter.host);
                    // A host type that is not registered or has no name shows as "Object".
                    types.push_back(host && !host->name.empty() ? host->name : "Object");
                    break;
                }
            }
        }
        return types;
    }
    // A method's receiver comes first, typed by its owner; a constructor has none.
    if (!overload.owner.empty() && !overload.constructor) types.push_back(overload.owner);
    for (const Parameter& parameter : overload.definition->parameters) {
        types.push_back(parameter.type.empty() ? "Object" : parameter.type);
    }
    return types;
}

Value Interpreter::callValue(const Value& function, std::vector<Value> arguments) {
    if (function.kind() != Value::Kind::Function) {
        fault(here(), Arithmetic::withArticle(function.typeName()) + " is not a function");
    }
    const SyntaxNode* call = here();
    Value result = callSet(*function.functions(), arguments, call);
    // nativeCall_ is pointed back at this call's node once the call returns.
    nativeCall_ = call;
    return result;
}


Value Interpreter::memberByCall(const SyntaxNode& node, const Value& object) {
    // x.name without parentheses calls name(x), as x.name() does; failing that the script's
    // method_missing(x, "name") answers.
    std::shared_ptr<const FunctionSet> set = functionSet(node.text);
    const Value function = set ? Value::ofFunction(set) : Value();
    if (set && callable(function, {object})) {
        std::vector<Value> arguments{object};
        return callSet(*set, arguments, &node);
    }
    if (functions_.count("method_missing")) return methodMissing(node, {object});
    // Called although no overload fits, so that the call's own no-match error explains the
    // failure.
    if (set) {
        std::vector<Value> arguments{object};
        return callSet(*set, arguments, &node);
    }
    // An object's message names its type differently from other values'.
    if (object.kind() == Value::Kind::Object) fault(&node, "no attribute '" + node.text + "' in " + object.typeName());
    fault(&node, Arithmetic::withArticle(object.typeName()) + " has no attribute '" + node.text + "'");
}

Value Interpreter::methodMissing(const SyntaxNode& at, std::vector<Value> arguments) {
    // method_missing(object, name) gives an attribute (called, when the call had arguments, with them and
    // the object as `this`); method_missing(object, name, arguments) answers the call itself.
    const std::shared_ptr<const FunctionSet> missing = functionSet("method_missing");
    const Value object = arguments[0];
    std::vector<Value> rest(arguments.begin() + 1, arguments.end());
    // attributeOnly when every overload takes two arguments: then method_missing is asked for the
    // attribute by name.
    const bool attributeOnly = std::all_of(missing->overloads().begin(), missing->overloads().end(),
                                           [](const auto& o) { return o->arity == 2; });
    if (attributeOnly) {
        std::vector<Value> asked{object, checkedString(at.text, &at)};
        const Value got = callSet(*missing, asked, &at);
        // x.name with no arguments gets the attribute itself; otherwise it must be a function,
        // called with the remaining arguments and the object as this.
        if (rest.empty() && at.kind == NodeKind::Member) return got;
        if (got.kind() != Value::Kind::Function) fault(&at, "method_missing gave " + Arithmetic::withArticle(got.typeName()) + " for '" + at.text + "', not a function");
        CallExtras extras;
        extras.self = &object;
        return callSet(*got.functions(), rest, &at, extras);
    }
    // Otherwise the remaining arguments are packed into a new vector, its room checked before it
    // is made and its contents counted once filled, and passed as the third argument.
    needRoom(rest.size() * sizeof(Value));
    Value list = makeAggregate(Value::Kind::Vector);
    list.aggregate()->items = std::move(rest);
    changedAt(list, &at);
    std::vector<Value> asked{object, checkedString(at.text, &at), list};
    return callSet(*missing, asked, &at);
}

const Overload* Interpreter::scriptOperator(Op op, std::vector<Value>& operands) {
    // Operator overloads are found under the operator's text.
    return scriptOverload(operatorText(op), operands);
}

const Overload* Interpreter::scriptOverload(const std::string& name, std::vector<Value>& arguments) {
    auto it = functions_.find(name);
    if (it == functions_.end()) return nullptr;
    std::vector<std::pair<const Overload*, int>> candidates;
    for (const auto& overload : it->second) {
        // Only script-defined overloads of the right arity are considered, not constructors or
        // guardOnly ones.
        if (!overload->definition || overload->constructor || overload->guardOnly || overload->arity != arguments.size()) continue;
        const int cost = matchScript(*overload, arguments);
        if (cost >= 0) candidates.emplace_back(overload.get(), cost);
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second < b.second;
        return (a.first->guard() != nullptr) > (b.first->guard() != nullptr);
    });
    // Ranked as choose ranks, but no fitting overload or no passing guard gives null rather than
    // an error, leaving the caller its default.
    for (const auto& candidate : candidates) {
        if (!candidate.first->guard() || guardPasses(*candidate.first, arguments)) return candidate.first;
    }
    return nullptr;
}

Value Interpreter::evalCall(const SyntaxNode& node) {
    const SyntaxNode& callee = *node.children[0];
    std::shared_ptr<const FunctionSet> set;
    if (callee.kind == NodeKind::Name) {
        Value done;
        // callByName may finish the call itself, as a string change or a construction, giving the
        // result in done.
        if (callByName(node, &set, &done)) return done;
    } else {
        set = functionOfValue(node, eval(callee));
    }
    std::vector<Value> arguments;
    std::vector<std::shared_ptr<Value>> cells;
    // Arguments are the children after the callee.
    evaluateArguments(node, 1, &arguments, &cells);
    CallExtras extras;
    extras.cells = &cells;
    return callSet(*set, arguments, &node, extras);
}

void Interpreter::evaluateArguments(const SyntaxNode& node, size_t first, std::vector<Value>* arguments,
                                    std::vector<std::shared_ptr<Value>>* cells) {
    // cells runs parallel to arguments: a cell for each argument that names a variable, null for
    // any other, so index i means the same in both.
    arguments->reserve(node.children.size() - first);
    for (size_t i = first; i < node.children.size(); ++i) {
        const SyntaxNode& argument = *node.children[i];
        if (cells && argument.kind == NodeKind::Name) {
            // A variable given as an argument is passed itself, so that the callee's '=' reaches it.
            if (Variable* variable = findSlot(argument.text)) {
                // The variable read is charged one step.
                step(argument);
                cells->push_back(cellOf(variable));
                arguments->push_back(*cells->back());
                continue;
            }
        }
        arguments->push_back(eval(argument));
        if (cells) cells->push_back(nullptr);
    }
}

std::shared_ptr<const FunctionSet> Interpreter::functionOfValue(const SyntaxNode& at, const Value& value) {
    if (value.kind() != Value::Kind::Function) fault(&at, Arithmetic::withArticle(value.typeName()) + " is not a function");
    return value.functions();
}

bool Interpreter::callByName(const SyntaxNode& node, std::shared_ptr<const FunctionSet>* set, Value* done) {
    const SyntaxNode& callee = *node.children[0];
    // A variable named like a function hides it and must hold a function; false sends evalCall on
    // to evaluate the arguments.
    if (Value* variable = findVariable(callee.text)) {
        if (variable->kind() != Value::Kind::Function) fault(&node, "'" + callee.text + "' is not a function");
        *set = variable->functions();
        return false;
    }
    if (node.children.size() >= 2) {
        std::vector<const SyntaxNode*> rest;
        for (size_t i = 2; i < node.children.size(); ++i) rest.push_back(node.children[i].get());
        // A call whose first argument is a string variable may change that string in place,
        // through mutateString.
        if (mutateString(node, callee.text, *node.children[1], rest, done)) return true;
    }
    *set = functionSet(callee.text);
    if (*set) return false;
    // A name that is neither a function nor a class is an error; a class name constructs, with its
    // arguments evaluated as values, not cells.
    if (!classes_.count(callee.text)) fault(&node, "undefined function '" + callee.text + "'");
    std::vector<Value> arguments;
    evaluateArguments(node, 1, &arguments);
    *done = construct(callee.text, arguments, &node);
    return true;
}

bool Interpreter::mutateString(const SyntaxNode& call, const std::string& name, const SyntaxNode& object,
                               const std::vector<const SyntaxNode*>& rest, Value* result) {
    // push_back and clear on a variable that holds a string change that variable's string, not a copy.
    const bool pushBack = name == "push_back" && rest.size() == 1;
    // Only push_back with one argument or clear with none, on a plain variable name, and only when
    // no variable hides the function's name.
    if (!(pushBack || (name == "clear" && rest.empty())) || object.kind != NodeKind::Name || findVariable(name)) return false;
    const Value* held = findVariable(object.text);
    if (!held || held->kind() != Value::Kind::String) return false;
    const Value more = pushBack ? eval(*rest[0]) : Value();
    Value* target = findVariable(object.text);  // found again: the argument may have changed the variable
    // If evaluating the argument left the variable without a string, the ordinary function is
    // called with its current value, or null when it is gone.
    if (!target || target->kind() != Value::Kind::String) {
        std::vector<Value> arguments{target ? *target : Value()};
        if (pushBack) arguments.push_back(more);
        *result = callSet(*functionSet(name), arguments, &call);
        return true;
    }
    if (pushBack) {
        if (more.kind() != Value::Kind::Char) fault(&call, "push_back: a string takes a char, not " + Arithmetic::withArticle(more.typeName()));
        // The char is appended in place when appendInPlace can; otherwise the string is rebuilt
        // through the + operator.
        if (!appendInPlace(call, target, more)) *target = binary(call, Op::Add, *target, more, false);
    } else {
        *target = checkedString(std::string(), &call);
    }
    *result = Value();
    return true;
}

Value Interpreter::evalMethodCall(const SyntaxNode& node) {
    Value done;
    if (mutatesString(node, &done)) return done;
    std::vector<Value> arguments;
    std::vector<std::shared_ptr<Value>> cells;
    // For a method call the object is argument 0, evaluated along with the rest.
    evaluateArguments(node, 0, &arguments, &cells);
    Value self;
    std::shared_ptr<const FunctionSet> set = methodOf(node, &arguments, &cells, &self);
    // No function found: method_missing gets the object and the arguments.
    if (!set) return methodMissing(node, std::move(arguments));
    CallExtras extras;
    extras.cells = &cells;
    // this is set only when methodOf found an attribute function.
    if (self.kind() != Value::Kind::Null) extras.self = &self;
    return callSet(*set, arguments, &node, extras);
}

bool Interpreter::mutatesString(const SyntaxNode& node, Value* done) {
    std::vector<const SyntaxNode*> rest;
    for (size_t i = 1; i < node.children.size(); ++i) rest.push_back(node.children[i].get());
    // The method name is the node's text and the object its first child, the same shape
    // mutateString takes from a plain call.
    return mutateString(node, node.text, *node.children[0], rest, done);
}

std::shared_ptr<const FunctionSet> Interpreter::methodOf(const SyntaxNode& node, std::vector<Value>* arguments,
                                                         std::vector<std::shared_ptr<Value>>* cells, Value* self) {
    // An object's attribute that holds a function is called without the object, which is its `this`.
    const Value& object = (*arguments)[0];
    if (object.kind() == Value::Kind::Object) {
        auto found = object.aggregate()->entries.find(node.text);
        if (found != object.aggregate()->entries.end() && found->second.kind() == Value::Kind::Function) {
            std::shared_ptr<const FunctionSet> set = found->second.functions();
            *self = object;
            // The object leaves arguments and cells together, keeping the two lists aligned.
            arguments->erase(arguments->begin());
            cells->erase(cells->begin());
            return set;
        }
    }
    // Then a variable holding a function, then a named function; null comes back only when none
    // exists and method_missing is defined.
    if (Value* variable = findVariable(node.text); variable && variable->kind() == Value::Kind::Function) {
        return variable->functions();
    }
    std::shared_ptr<const FunctionSet> set = functionSet(node.text);
    if (!set && !functions_.count("method_missing")) fault(&node, "undefined function '" + node.text + "'");
    return set;  // null: method_missing answers
}

int Interpreter::matchType(const std::string& type, const Value& argument) const {
    // Distance of a value from a parameter type: 0 for an exact fit, more for a looser one, -1 for
    // none; an untyped parameter fits anything at 0.
    if (type.empty()) return 0;
    const Value::Kind kind = argument.kind();
    // "Object" accepts only values of kind Object, at distance 1.
    if (type == "Object") return kind == Value::Kind::Object ? 1 : -1;
    if (kind == Value::Kind::Host) {
        void* pointer = argument.hostPointer();
        const HostType* wanted = types_.findByName(type);
        // A host value fits a registered host type at the registry's conversion distance.
        return wanted ? HostTypeRegistry::convert(argument.hostType(), wanted, &pointer) : -1;
    }
    if (argument.typeName() == type) return 0;
    // An error fits a type for which errorIs holds, at distance 1.
    if (kind == Value::Kind::Error) return errorIs(argument.errorClass(), type) ? 1 : -1;
    if (argument.isNumber()) {
        // A number whose type name differs still fits when the type is a NumberType name of the
        // same kind.
        const NumberType* named = NumberType::named(type);
        return named && named->kind == kind ? 0 : -1;
    }
    return -1;
}

int Interpreter::matchScript(const Overload& overload, const std::vector<Value>& arguments) const {
    const auto& parameters = overload.definition->parameters;
    size_t first = 0;
    int cost = 0;
    if (!overload.owner.empty() && !overload.constructor) {
        // A method's first argument must fit its owner type exactly.
        if (matchType(overload.owner, arguments[0]) != 0) return -1;
        first = 1;
    }
    for (size_t i = 0; i < parameters.size(); ++i) {
        // An untyped parameter takes anything, but a typed one that fits is the better match.
        const int distance = matchType(parameters[i].type, arguments[first + i]);
        if (distance < 0) return -1;
        // Untyped costs 1, so f(int a, b) given (int, string) costs 0 + 1 = 1 and beats an
        // all-untyped f(a, b) at 2.
        cost += parameters[i].type.empty() ? 1 : distance;
    }
    return cost;
}

int Interpreter::matchNative(const NativeFunction& native, std::vector<Value>* arguments) const {
    // Converts arguments in place to the parameter types and sums costs: 0 for an exact kind, 2
    // for a numeric conversion, 3 for Any, the registry's distance for a host, and -1 once any
    // argument fails.
    int cost = 0;
    for (size_t i = 0; i < native.parameters.size(); ++i) {
        const NativeParameter& parameter = native.parameters[i];
        Value& argument = (*arguments)[i];
        const Value::Kind kind = argument.kind();
        switch (parameter.kind) {
            // Any costs the most, so a typed overload that fits ranks first.
            case NativeParameter::Kind::Any: cost += 3; break;
            case NativeParameter::Kind::Int: {
                if (kind == Value::Kind::Int) break;
                if (!argument.isIntegral()) return -1;
                // Another integer type passes when its value fits an int.
                const bool isSigned = NumberType::of(kind).isSigned;
                // The bits from asSizeT are read as signed for signed types: an int64 of 7 becomes
                // the int 7 at cost 2, one of 3000000000 fails.
                const uint64_t bits = argument.asSizeT();
                const bool fits = isSigned ? (int64_t(bits) >= INT32_MIN && int64_t(bits) <= INT32_MAX) : bits <= uint64_t(INT32_MAX);
                if (!fits) return -1;
                argument = Value::ofInt(int32_t(int64_t(bits)));
                cost += 2;
                break;
            }
            case NativeParameter::Kind::Double:
                if (kind == Value::Kind::Double) break;
                if (!argument.isNumber()) return -1;
                // Any number becomes a double through realOf.
                argument = Value::ofDouble(realOf(argument));
                cost += 2;
                break;
            case NativeParameter::Kind::SizeT:
                if (kind == Value::Kind::SizeT) break;
                if (!argument.isIntegral()) return -1;
                // Any integer type converts to size_t through asSizeT.
                argument = Value::ofSizeT(argument.asSizeT());
                cost += 2;
                break;
            case NativeParameter::Kind::Bool:
                if (kind != Value::Kind::Bool) return -1;
                break;
            case NativeParameter::Kind::String:
                if (kind != Value::Kind::String) return -1;
                break;
            case NativeParameter::Kind::Host: {
                if (kind != Value::Kind::Host) return -1;
                const HostType* expected = types_.find(parameter.host);
                void* pointer = argument.hostPointer();
                const int distance = HostTypeRegistry::convert(argument.hostType(), expected, &pointer);
                if (distance < 0) return -1;
                // The pointer adjusted by convert is rewrapped as the expected type.
                argument = Value::ofHost(expected, pointer);
                cost += distance;
                break;
            }
        }
    }
    return cost;
}

Value Interpreter::callSet(const FunctionSet& set, std::vector<Value>& arguments, const SyntaxNode* at,
                           const CallExtras& extras) {
    // converted is filled only for a native overload; the others get the arguments as given.
    std::vector<Value> converted;
    const Overload* chosen = choose(set, arguments, &converted, at);
    if (chosen->native) return callNative(*chosen, converted, at);
    if (chosen->boundFunction.kind() == Value::Kind::Function) return callBound(*chosen, arguments, at);
    if (chosen->constructor) return construct(chosen->owner, arguments, at);
    return callScript(*chosen, arguments, at, extras);
}

const Overload* Interpreter::choose(const FunctionSet& set, std::vector<Value>& arguments, std::vector<Value>* converted,
                                    const SyntaxNode* at) {
    std::vector<Candidate> candidates;
    bool arityFound = false;
    for (const auto& overload : set.overloads()) {
        if (overload->arity != arguments.size()) continue;
        arityFound = true;
        if (overload->native) {
            std::vector<Value> fitted = arguments;
            const int cost = matchNative(*overload->native, &fitted);
            if (cost >= 0) candidates.push_back({overload.get(), cost, std::move(fitted)});
        } else if (overload->boundFunction.kind() == Value::Kind::Function) {
            // A bound function costs 3 per argument, as if every parameter were Any.
            candidates.push_back({overload.get(), int(3 * overload->arity), {}});
        } else {
            const int cost = matchScript(*overload, arguments);
            if (cost >= 0) candidates.push_back({overload.get(), cost, {}});
        }
    }
    // The best fit first; at equal fit a guarded function before an unguarded one, then in order.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.cost != b.cost) return a.cost < b.cost;
        return (a.overload->guard() != nullptr) > (b.overload->guard() != nullptr);
    });
    bool guardsFailed = false;
    for (Candidate& candidate : candidates) {
        const Overload& overload = *candidate.overload;
        // A native overload is taken as ranked, with no guard test, and gets its converted
        // arguments.
        if (overload.native) {
            *converted = std::move(candidate.arguments);
            return &overload;
        }
        // A failing guard passes the call to the next candidate; a guardOnly overload is returned
        // untested, since its guard is its result.
        if (overload.guard() && !overload.guardOnly && !guardPasses(overload, arguments)) {
            guardsFailed = true;
            continue;
        }
        return &overload;
    }
    // noMatch ends in fault on every path, so nothing returns past here.
    noMatch(set, arguments, arityFound, guardsFailed, at);
}

void Interpreter::noMatch(const FunctionSet& set, const std::vector<Value>& arguments, bool arityFound,
                          bool guardsFailed, const SyntaxNode* at) {
    // Reported in order: no overload of this arity, then guards that all failed, then types that
    // fit none; types lists the arguments' type names, as in (int, string).
    if (!arityFound) fault(at, "no function '" + set.name() + "' takes " + plural(arguments.size(), "argument"));
    std::string types;
    for (const Value& argument : arguments) types += (types.empty() ? "" : ", ") + argument.typeName();
    if (guardsFailed) fault(at, "no guard of function '" + set.name() + "' passes for (" + types + ")");
    fault(at, "no function '" + set.name() + "' takes (" + types + ")");
}

void Interpreter::bindParameters(const Overload& overload, std::vector<Value>& arguments, const Value& object,
                                 const CallExtras& extras) {
    // Fills the newest frame, so the caller pushes it first with FrameGuard; captures go in, then
    // this, then the parameters.
    Frame& callee = frames_.back();
    callee.scopeStarts.push_back(0);
    for (const auto& capture : overload.captures) callee.variables.emplace_back(capture.first, capture.second);
    // A parameter is the caller's variable when the argument was one (so '=' on it reaches the caller),
    // else the value.
    auto bind = [&](const std::string& name, size_t i) {
        // Index i of cells matches argument i, which is why methodOf removes the object from both.
        const std::shared_ptr<Value>* cell = extras.cells && i < extras.cells->size() ? &(*extras.cells)[i] : nullptr;
        if (cell && *cell) callee.variables.emplace_back(name, *cell);
        else callee.variables.emplace_back(name, arguments[i]);
    };
    size_t first = 0;
    if (overload.constructor) {
        // A constructor's this is the new object; a method's is its first argument, bound like a
        // parameter; a function from an object's attribute gets extras.self.
        callee.variables.emplace_back("this", object);
    } else if (!overload.owner.empty()) {
        bind("this", 0);
        first = 1;
    } else if (extras.self) {
        callee.variables.emplace_back("this", *extras.self);
    }
    const auto& parameters = overload.definition->parameters;
    for (size_t i = 0; i < parameters.size(); ++i) bind(parameters[i].name, first + i);
}

bool Interpreter::guardPasses(const Overload& overload, std::vector<Value>& arguments) {
    // The guard runs in a frame of its own, with the parameters bound to values rather than to the
    // caller's variables.
    FrameGuard frame(this, overload.script);
    bindParameters(overload, arguments, Value());
    return condition(*overload.guard());
}


Value Interpreter::callScript(const Overload& overload, std::vector<Value>& arguments, const SyntaxNode* at,
                               const CallExtras& extras) {
    DepthGuard depth(this, at);
    FrameGuard frame(this, overload.script);
    bindParameters(overload, arguments, Value(), extras);
    Value last;
    // A guardOnly overload's result is its guard's truth.
    if (overload.guardOnly) return Value::ofBool(condition(*overload.guard()));
    // The body is a scope of its own, so that it may declare a name its parameters have.
    const Flow flow = execBlock(*overload.definition->children[0], &last, true);
    // A return statement's value is taken from returned_; otherwise the body's last value is the
    // result.
    if (flow == Flow::Return) return std::move(returned_);
    return last;
}

Value Interpreter::newObject(const std::string& className) {
    Value object = makeAggregate(Value::Kind::Object);
    object.aggregate()->className = className;
    // Every declared attribute gets an entry before the object is counted.
    for (const std::string& attribute : classes_[className].attributes) object.aggregate()->entry(attribute);
    changed(object);
    return object;
}

Value Interpreter::construct(const std::string& className, std::vector<Value>& arguments, const SyntaxNode* at) {
    auto it = functions_.find(className);
    const Overload* constructor = nullptr;
    bool anyConstructor = false;
    if (it != functions_.end()) {
        // The first constructor in order whose arity, types and guard fit is taken, without
        // ranking by cost as choose does.
        for (const auto& overload : it->second) {
            if (!overload->constructor) continue;
            anyConstructor = true;
            if (overload->arity == arguments.size() && matchScript(*overload, arguments) >= 0 &&
                (!overload->guard() || guardPasses(*overload, arguments))) {
                constructor = overload.get();
                break;
            }
        }
    }
    if (!constructor) {
        // A class with no constructor at all can still be made with no arguments, as an empty
        // object.
        if (!anyConstructor && arguments.empty()) return newObject(className);
        fault(at, "no constructor of " + className + " takes " + plural(arguments.size(), "argument"));
    }
    DepthGuard depth(this, at);
    Value object = newObject(className);
    FrameGuard frame(this, constructor->script);
    bindParameters(*constructor, arguments, object);
    Value last;
    // The body's last value is dropped; the call gives the object.
    execBlock(*constructor->definition->children[0], &last, false);
    return object;
}

Value Interpreter::callNative(const Overload& overload, std::vector<Value>& arguments, const SyntaxNode* at) {
    const NativeFunction& native = *overload.native;
    // A host argument must be non-null unless its parameter is nullable, checked before the call.
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (native.parameters[i].kind == NativeParameter::Kind::Host && !native.parameters[i].nullable &&
            !arguments[i].hostPointer()) {
            fault(at, "null " + arguments[i].typeName() + " passed to " + overload.name);
        }
    }
    Value result;
    // CallMark puts nativeCall_ back when this function leaves, by return or by throw.
    struct CallMark {
        const SyntaxNode** slot;
        const SyntaxNode* saved;
        ~CallMark() { *slot = saved; }
    } mark{&nativeCall_, nativeCall_};
    nativeCall_ = at;
    try {
        result = native.invoke(arguments);
    } catch (const ScriptThrow& thrown) {
        // A script throw from the host becomes a ThrownValue with this call's source and line;
        // ThrownValue and LimitReached pass through unchanged.
        throw ThrownValue{thrown.value, current_ ? current_->source : "", at ? at->line : 0};
    } catch (const ThrownValue&) {
        throw;
    } catch (const LimitReached&) {
        throw;
    } catch (const std::exception& error) {
        // Host errors that already name their function keep their own message.
        const std::string message = error.what();
        const std::string prefix = overload.name + ":";
        // Host functions named by an operator give the operator's own message.
        const bool bare = !overload.name.empty() && !std::isalpha(static_cast<unsigned char>(overload.name[0])) &&
                          overload.name[0] != '_';
        const bool named = message.compare(0, prefix.size(), prefix) == 0 || message.compare(0, overload.name.size() + 2, "'" + overload.name + "'") == 0;
        fault(at, bare || named ? message : overload.name + ": " + message, errorClassOf(error));
    } catch (...) {
        fault(at, overload.name + ": unknown error");
    }
    if (result.kind() == Value::Kind::String) {
        // A returned string is held to the string limit and charged as checkedString charges, then
        // counted as live.
        if (result.text().size() > limits_.maxStringBytes) fault(at, overload.name + " returned a string over the limit");
        chargeBytes(result.text().size(), at);
        if (!budget_.liveRoomFor(result.text().size())) limitReached(at, budget_.message(Budget::Overrun::Live));
        result.chargeTo(budget_.live());
    }
    return result;
}

}  // namespace script
