/*
 * Runs calls of every form the interpreter meets: f(args), expr(args), x.f(args), x.f without
 * parentheses, constructors, and calls a host makes through callValue(). Each path gathers a
 * FunctionSet and evaluated arguments, chosen() asks OverloadChoice for an overload, and
 * callChosen() runs it as a native, bound, constructor or script body. An argument that is a plain
 * variable travels with its cell, so that a callee's '=' reaches the caller's variable. When no
 * function fits, methodMissing() follows the language's method_missing rules, reading an object's
 * own attribute first.
 */
#include "admin/script/Calls.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <stdexcept>
#include <utility>

#include "admin/script/Arithmetic.h"
#include "admin/script/BuiltInTypes.h"
#include "admin/script/Interpreter.h"
#include "admin/script/InterpreterInternals.h"
#include "admin/script/ScriptError.h"

namespace script {

// The guard test OverloadChoice calls for each candidate overload: it runs the overload's guard
// against the candidate arguments.
Calls::Calls(Interpreter& evaluator)
    : in_(evaluator), guardTest_([this](const Overload& overload, const std::vector<Value>& arguments) {
          return guardPasses(overload, arguments);
      }) {}

// ---- call expressions ---------------------------------------------------------------------------------

Value Calls::evalCall(const SyntaxNode& node) {
    const SyntaxNode& callee = *node.children[0];
    std::shared_ptr<const FunctionSet> set;
    if (callee.kind == NodeKind::Name) {
        Value done;
        // callByName() returns true when it has finished the call itself (a string changed in
        // place, an attribute read, an object constructed); otherwise it has set `set`.
        if (callByName(node, &set, &done)) return done;
    } else {
        // Any other callee expression is evaluated, and it must give a function value.
        set = functionOfValue(node, in_.eval(callee));
    }
    std::vector<Value> arguments;
    std::vector<std::shared_ptr<Value>> cells;
    // Arguments are evaluated after the callee is resolved, left to right from child 1.
    evaluateArguments(node, 1, &arguments, &cells);
    CallExtras extras;
    extras.cells = &cells;
    return callSet(*set, arguments, &node, extras);
}

void Calls::evaluateArguments(const SyntaxNode& node, size_t first, std::vector<Value>* arguments,
                              std::vector<std::shared_ptr<Value>>* cells) {
    arguments->reserve(node.children.size() - first);
    for (size_t i = first; i < node.children.size(); ++i) {
        const SyntaxNode& argument = *node.children[i];
        // Only a plain name bound to a variable passes its cell. Every other argument pushes a
        // null cell, which keeps cells and arguments aligned by index, as bindParameters()
        // requires.
        if (cells && argument.kind == NodeKind::Name) {
            // A variable given as an argument is passed itself, so that the callee's '=' reaches it.
            if (Interpreter::Variable* variable = in_.findSlot(argument)) {
                // A step is counted for the name, as evaluating it would count one.
                in_.account_.step(argument);
                cells->push_back(in_.cellOf(variable));
                // The argument still carries the cell's current value, which is what the overload
                // choice looks at.
                arguments->push_back(*cells->back());
                continue;
            }
        }
        arguments->push_back(in_.eval(argument));
        if (cells) cells->push_back(nullptr);
    }
}

std::shared_ptr<const FunctionSet> Calls::functionOfValue(const SyntaxNode& at, const Value& value) {
    // The value is taken as a function only after this check; fault() raises the script error.
    if (value.kind() != Value::Kind::Function) in_.account_.fault(&at, Arithmetic::withArticle(value.typeName()) + " is not a function");
    return value.sharedFunctions();
}

bool Calls::callByName(const SyntaxNode& node, std::shared_ptr<const FunctionSet>* set, Value* done) {
    const SyntaxNode& callee = *node.children[0];
    // A variable of the callee's name comes before every function and class of that name.
    if (Value* variable = in_.findVariable(callee)) {
        if (variable->kind() != Value::Kind::Function) in_.account_.fault(&node, "'" + callee.text + "' is not a function");
        *set = variable->sharedFunctions();
        return false;
    }
    // String push_back(s, c) and clear(s) are tried before the function lookup. Children after the
    // first argument are passed as the rest.
    if (node.children.size() >= 2) {
        std::vector<const SyntaxNode*> rest;
        for (size_t i = 2; i < node.children.size(); ++i) rest.push_back(node.children[i].get());
        if (mutateString(node, callee.text, *node.children[1], rest, done)) return true;
    }
    *set = in_.functionSet(callee);
    if (*set) return false;
    // With no function and no class of that name, name(object) is taken as reading an attribute.
    if (!in_.classes_.count(callee.text)) {
        *done = attributeByCall(node);
        return true;
    }
    std::vector<Value> arguments;
    // A class with no function of its name is constructed by the class name. No cells are kept, so
    // a constructor's '=' on a parameter stays local.
    evaluateArguments(node, 1, &arguments);
    *done = construct(callee.text, arguments, &node);
    return true;
}

Value Calls::attributeByCall(const SyntaxNode& node) {
    const std::string& name = node.children[0]->text;
    // Only name(object), with one argument that is an object already holding that attribute, gives
    // a value; every other case is an undefined function.
    if (node.children.size() == 2) {
        const Value object = in_.eval(*node.children[1]);
        if (object.kind() == Value::Kind::Object) {
            auto found = object.aggregate()->entries.find(name);
            if (found != object.aggregate()->entries.end()) return found->second;
        }
    }
    in_.account_.fault(&node, "undefined function '" + name + "'");
}

bool Calls::mutateString(const SyntaxNode& call, const std::string& name, const SyntaxNode& object,
                         const std::vector<const SyntaxNode*>& rest, Value* result) {
    // push_back and clear on a variable that holds a string change that variable's string, not a copy.
    const bool pushBack = name == "push_back" && rest.size() == 1;
    // Applies only to push_back with one argument or clear with none, called on a plain variable
    // name, and only when no variable is named like the method.
    if (!(pushBack || (name == "clear" && rest.empty())) || object.kind != NodeKind::Name || in_.findVariable(name)) return false;
    const Value* held = in_.findVariable(object);
    if (!held || held->kind() != Value::Kind::String) return false;
    const Value more = pushBack ? in_.eval(*rest[0]) : Value();
    // If the argument's evaluation left the variable missing or holding a non-string, the call
    // goes to the ordinary function of that name instead.
    Value* target = in_.findVariable(object);  // found again: the argument may have changed the variable
    if (!target || target->kind() != Value::Kind::String) {
        std::vector<Value> arguments{target ? *target : Value()};
        if (pushBack) arguments.push_back(more);
        *result = callSet(*in_.functionSet(name), arguments, &call);
        return true;
    }
    if (pushBack) {
        if (more.kind() != Value::Kind::Char) {
            in_.account_.fault(&call, "push_back: a string takes a char, not " + Arithmetic::withArticle(more.typeName()));
        }
        // appendInPlace() tries to grow the held string. When it cannot, the string is rebuilt
        // with + and stored back in the variable.
        if (!in_.appendInPlace(call, target, more)) *target = in_.binary(call, Op::Add, *target, more, false);
    } else {
        *target = in_.account_.checkedString(std::string(), &call);
    }
    *result = Value();
    return true;
}

Value Calls::evalMethodCall(const SyntaxNode& node) {
    Value done;
    if (mutatesString(node, &done)) return done;
    std::vector<Value> arguments;
    std::vector<std::shared_ptr<Value>> cells;
    // The object is argument 0 and is evaluated with the rest, so that it too may pass as a cell.
    evaluateArguments(node, 0, &arguments, &cells);
    Value self;
    std::shared_ptr<const FunctionSet> set = methodOf(node, &arguments, &cells, &self);
    if (!set) return methodMissing(node, node.text, std::move(arguments), nullptr);
    CallExtras extras;
    extras.cells = &cells;
    if (self.kind() != Value::Kind::Null) extras.self = &self;
    // Without method_missing, or for an attribute function, a mismatch is an ordinary error.
    // Otherwise a call no overload takes goes to method_missing instead of failing.
    if (extras.self || !in_.scriptMissing_) return callSet(*set, arguments, &node, extras);
    // A function of the name that takes none of these arguments leaves the call to method_missing.
    OverloadChoice::Choice choice = chosen(*set, arguments, &node);
    if (choice.overload) return callChosen(choice, arguments, &node, extras);
    return methodMissing(node, node.text, std::move(arguments), set.get());
}

bool Calls::mutatesString(const SyntaxNode& node, Value* done) {
    std::vector<const SyntaxNode*> rest;
    for (size_t i = 1; i < node.children.size(); ++i) rest.push_back(node.children[i].get());
    return mutateString(node, node.text, *node.children[0], rest, done);
}

std::shared_ptr<const FunctionSet> Calls::methodOf(const SyntaxNode& node, std::vector<Value>* arguments,
                                                   std::vector<std::shared_ptr<Value>>* cells, Value* self) {
    // An object's attribute that holds a function is called without the object, which is its `this`.
    const Value& object = (*arguments)[0];
    if (object.kind() == Value::Kind::Object) {
        auto found = object.aggregate()->entries.find(node.text);
        if (found != object.aggregate()->entries.end() && found->second.kind() == Value::Kind::Function) {
            std::shared_ptr<const FunctionSet> set = found->second.sharedFunctions();
            *self = object;
            arguments->erase(arguments->begin());
            cells->erase(cells->begin());
            return set;
        }
    }
    // Next comes a variable holding a function, then a function of the name.
    if (Value* variable = in_.findVariable(node); variable && variable->kind() == Value::Kind::Function) {
        return variable->sharedFunctions();
    }
    return in_.functionSet(node);  // null: method_missing answers
}

Value Calls::memberByCall(const SyntaxNode& node, const Value& object) {
    // x.name without parentheses calls name(x), as x.name() does; failing that method_missing answers.
    std::shared_ptr<const FunctionSet> set = in_.functionSet(node);
    // name(x) is called only when some overload takes x alone; otherwise method_missing answers.
    if (set && in_.choice_.callable(set->overloads(), {object}, guardTest_)) {
        std::vector<Value> arguments{object};
        return callSet(*set, arguments, &node);
    }
    return methodMissing(node, node.text, {object}, set.get());
}

Value Calls::calledAttribute(const SyntaxNode& node, const Value& object, const Value& function) {
    std::vector<Value> none;
    // An attribute function that cannot be called without arguments is returned as a value, so
    // obj.f gives the function when f needs parameters.
    if (!in_.choice_.callable(function.functions()->overloads(), none, guardTest_)) return function;
    CallExtras extras;
    extras.self = &object;
    return callSet(*function.functions(), none, &node, extras);
}

bool Calls::missingTakes(const Overload& overload, const Value& object) const {
    // As the language sorts its method_missing functions by their first parameter: a method of a class
    // or type takes only its own objects; a typed first parameter only its own type, where that type is
    // the language's or the host's (a class name is checked by the call itself); an untyped one, and any
    // of them for a function value, every value.
    if (object.kind() == Value::Kind::Function) return true;
    // A method's owner type accepts any matchType() result of at least 0, while a typed first
    // parameter below must match exactly (0).
    if (!overload.owner.empty()) return in_.choice_.matchType(overload.owner, object) >= 0;
    if (!overload.definition || overload.definition->parameters.empty()) return false;
    const std::string& type = overload.definition->parameters[0].type;
    if (type.empty() || type == "Object") return true;
    if (type == "Dynamic_Object") return object.kind() == Value::Kind::Object;
    // A type name that is neither the language's nor a host type is taken as a class name and
    // accepted here.
    if (!builtin::isPlainType(type) && !in_.types_.findByName(type)) return true;
    return in_.choice_.matchType(type, object) == 0;
}

std::vector<std::shared_ptr<const Overload>> Calls::missingFor(const Value& object, const SyntaxNode& at) {
    std::vector<std::shared_ptr<const Overload>> candidates;
    auto it = in_.functions_.find("method_missing");
    if (it == in_.functions_.end()) return candidates;
    // Scanning the candidates costs a step per 8 method_missing overloads.
    in_.account_.chargeSteps(it->second.size() / 8, &at);
    for (const auto& overload : it->second) {
        if (missingTakes(*overload, object)) candidates.push_back(overload);
    }
    return candidates;
}

bool Calls::missingWrites(const Value& value, const SyntaxNode& at) {
    // The language has no text of its own for these: print() asks value.to_string(), which only a
    // method_missing answers (an object's own one reads its attribute "to_string" instead).
    switch (value.kind()) {
        case Value::Kind::Null:
        case Value::Kind::Function:
        case Value::Kind::TypeInfo:
        case Value::Kind::Host:
        case Value::Kind::Placeholder:
        case Value::Kind::Error:
        case Value::Kind::Object: break;
        default: return false;
    }
    const auto candidates = missingFor(value, at);
    if (value.kind() != Value::Kind::Object) return !candidates.empty();
    // For an object, only a method_missing that does not have two parameters counts: a
    // two-parameter one would only read an attribute.
    return std::any_of(candidates.begin(), candidates.end(), [](const auto& o) { return o->arity != 2; });
}

Value Calls::methodMissing(const SyntaxNode& at, const std::string& name, std::vector<Value> arguments,
                           const FunctionSet* named) {
    // The language's order: the method_missing functions whose first parameter takes the object; when
    // each of them has two parameters, method_missing(object, name) gives an attribute, which is called
    // (the object its `this`) when the call has arguments or the attribute is a function; else
    // method_missing(object, name, [arguments]) answers the call itself. An object (a Dynamic_Object)
    // has a two-parameter one of its own, which reads the attribute (adding it, undefined, when the
    // object lacks it) and comes before a script's.
    const Value object = arguments[0];
    // `rest` holds the call's arguments after the object.
    std::vector<Value> rest(arguments.begin() + 1, arguments.end());
    EvaluationAccount& account = in_.account_;
    std::vector<std::shared_ptr<const Overload>> candidates = missingFor(object, at);
    const bool isObject = object.kind() == Value::Kind::Object;
    if (candidates.empty() && !isObject) {
        // If a function of the name exists, callSet() fails with its own no-overload message.
        // Otherwise a member read without arguments gets the missing-attribute message, and
        // anything else is an undefined function.
        if (named) callSet(*named, arguments, &at);  // its own error: no overload takes the arguments
        if (rest.empty() && at.kind == NodeKind::Member) {
            account.fault(&at, Arithmetic::withArticle(object.typeName()) + " has no attribute '" + name + "'");
        }
        account.fault(&at, "undefined function '" + name + "'");
    }
    const FunctionSet missing("method_missing", std::move(candidates));
    Aggregate* attributes = isObject ? object.aggregate() : nullptr;
    // all_of is true on an empty list, so an object with no script method_missing takes the
    // attribute path below.
    const bool attributeOnly = std::all_of(missing.overloads().begin(), missing.overloads().end(),
                                           [](const auto& o) { return o->arity == 2; });
    // An attribute the object has is read as it is (the README says where the language differs).
    const bool hasAttribute = attributes && attributes->entries.count(name);
    if (!attributeOnly && !hasAttribute) {
        // Three-parameter form: the remaining arguments are packed into a Vector charged to the
        // live count, then passed with the object and the name.
        account.needRoom(rest.size() * sizeof(Value), &at);
        Value list = account.makeAggregate(Value::Kind::Vector, &at);
        list.aggregate()->items = std::move(rest);
        account.changed(list, &at);
        std::vector<Value> asked{object, account.checkedString(name, &at), list};
        return callSet(missing, asked, &at);
    }
    Value got;
    if (attributes) {
        account.chargeLookup(name, attributes->entries.size(), &at);
        // An object made explicit by set_explicit() may not gain the attribute, so reading a
        // missing one is an error instead of adding it.
        if (!hasAttribute && attributes->explicitAttributes) {
            account.fault(&at, "no attribute '" + name + "' in " + object.typeName() + ", which takes no new ones (set_explicit)");
        }
        account.needRoom(name.size(), &at);
        // entry() adds the attribute, undefined, when it is missing; changed() then brings the
        // object's count up to date.
        got = attributes->entry(name);
        account.changed(object, &at);
    } else {
        std::vector<Value> asked{object, account.checkedString(name, &at)};
        got = callSet(missing, asked, &at);
    }
    // With no arguments, a non-function is the answer. With arguments the value must be a
    // function, and it is called with the object as `this`.
    if (rest.empty() && got.kind() != Value::Kind::Function) return got;
    if (got.kind() != Value::Kind::Function) {
        account.fault(&at, "method_missing gave " + Arithmetic::withArticle(got.typeName()) + " for '" + name + "', not a function");
    }
    CallExtras extras;
    extras.self = &object;
    return callSet(*got.functions(), rest, &at, extras);
}

// ---- running a call -----------------------------------------------------------------------------------

Value Calls::callSet(const FunctionSet& set, std::vector<Value>& arguments, const SyntaxNode* at, const CallExtras& extras) {
    OverloadChoice::Choice choice = chosen(set, arguments, at);
    // When no overload fits, the error names the function and the arguments given.
    if (!choice.overload) in_.account_.fault(at, OverloadChoice::mismatch(set.name(), choice, arguments));
    return callChosen(choice, arguments, at, extras);
}

OverloadChoice::Choice Calls::chosen(const FunctionSet& set, const std::vector<Value>& arguments, const SyntaxNode* at) {
    // The choice looks at every overload: a set of many (defined by eval() in a loop) costs a step per 8.
    if (set.overloads().size() >= 8) in_.account_.chargeSteps(set.overloads().size() / 8, at);
    return in_.choice_.choose(set.overloads(), arguments, guardTest_);
}

Value Calls::callChosen(OverloadChoice::Choice& choice, std::vector<Value>& arguments, const SyntaxNode* at,
                        const CallExtras& extras) {
    const Overload& chosen = *choice.overload;
    // Dispatch order: native, bound by bindFunction(), constructor, then script body.
    if (chosen.native) return callNative(chosen, choice.converted, at);
    if (chosen.boundFunction.kind() == Value::Kind::Function) return callBound(chosen, arguments, at);
    if (chosen.constructor) return construct(chosen.owner, arguments, at);
    // Numbers converted for the call are values of their own: those parameters are not the caller's.
    if (choice.scriptConverted) return callScript(chosen, choice.converted, at, CallExtras{nullptr, extras.self});
    return callScript(chosen, arguments, at, extras);
}

Value Calls::callScript(const Overload& overload, std::vector<Value>& arguments, const SyntaxNode* at,
                        const CallExtras& extras) {
    // Depth and frame are held for the whole call; the parameters are bound into the new frame.
    Interpreter::DepthGuard depth(&in_, at);
    Interpreter::FrameGuard frame(&in_, overload.script);
    bindParameters(overload, arguments, Value(), extras);
    // An overload with only a guard gives its guard's truth as the result.
    if (overload.guardOnly) return Value::ofBool(in_.condition(*overload.guard()));
    // The body is a scope of its own, so that it may declare a name its parameters have.
    Value last;
    const Interpreter::Flow flow = in_.execBlock(*overload.definition->children[0], &last, true);
    // A return statement leaves its value in returned_, which is moved out; otherwise the result
    // is the block's last value.
    if (flow == Interpreter::Flow::Return) return std::move(in_.returned_);
    return last;
}

Value Calls::callValue(const Value& function, std::vector<Value> arguments) {
    // The host call node under way is saved and restored afterwards, since the nested call changes
    // it.
    const SyntaxNode* call = in_.place_.hostCall();
    if (function.kind() != Value::Kind::Function) {
        in_.account_.fault(call, Arithmetic::withArticle(function.typeName()) + " is not a function");
    }
    Value result = callSet(*function.functions(), arguments, call);
    in_.place_.setHostCall(call);
    return result;
}

bool Calls::callable(const Value& function, const std::vector<Value>& arguments) {
    return function.kind() == Value::Kind::Function && in_.choice_.callable(function.functions()->overloads(), arguments, guardTest_);
}

const Overload* Calls::scriptOverload(const std::string& name, std::vector<Value>* arguments) {
    auto it = in_.functions_.find(name);
    if (it == in_.functions_.end()) return nullptr;
    return in_.choice_.scriptOverload(it->second, arguments, guardTest_);
}

// The guard runs in a frame of its own with the candidate arguments bound as values, with no
// cells, so its '=' cannot reach the caller.
bool Calls::guardPasses(const Overload& overload, const std::vector<Value>& arguments) {
    Interpreter::FrameGuard frame(&in_, overload.script);
    bindParameters(overload, arguments, Value());
    return in_.condition(*overload.guard());
}

void Calls::bindParameters(const Overload& overload, const std::vector<Value>& arguments, const Value& object,
                           const CallExtras& extras) {
    Interpreter::Frame& callee = in_.frames_.back();
    // The parameter scope begins at the frame's first variable. Captured variables are bound
    // before the parameters.
    callee.scopeStarts.push_back(0);
    for (const auto& capture : overload.captures) callee.variables.emplace_back(capture.first, capture.second);
    // A parameter is the caller's variable when the argument was one (so '=' on it reaches the caller),
    // else the value.
    auto bind = [&](const std::string& name, size_t i) {
        const std::shared_ptr<Value>* cell = extras.cells && i < extras.cells->size() ? &(*extras.cells)[i] : nullptr;
        if (cell && *cell) callee.variables.emplace_back(name, *cell);
        else callee.variables.emplace_back(name, arguments[i]);
    };
    size_t first = 0;
    // A constructor's `this` is the new object, a method's is argument 0 (so its parameters start
    // at argument 1), and an attribute function's is the object it was read from.
    if (overload.constructor) {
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

Value Calls::callBound(const Overload& overload, std::vector<Value>& arguments, const SyntaxNode* at) {
    std::vector<Value> merged;
    merged.reserve(overload.bound.size());
    size_t next = 0;
    // Placeholders are filled from the call's arguments in order: bound values [placeholder, 5]
    // called with (3) give the call (3, 5).
    for (const Value& value : overload.bound) merged.push_back(value.kind() == Value::Kind::Placeholder ? arguments[next++] : value);
    Interpreter::DepthGuard depth(&in_, at);
    return callSet(*overload.boundFunction.functions(), merged, at);
}

Value Calls::newObject(const std::string& className, const SyntaxNode* at) {
    Value object = in_.account_.makeAggregate(Value::Kind::Object, at);
    object.aggregate()->className = className;
    // Each attribute is an entry made: charged a piece at a time, so that the clock is asked on the way.
    const std::vector<std::string>& attributes = in_.classes_[className].attributes;
    constexpr size_t kPiece = 256;
    for (size_t i = 0; i < attributes.size(); ++i) {
        // A step is charged per two attributes, before each piece of 256. For 600 attributes that
        // is 128, 128 and 44 steps.
        if (i % kPiece == 0) in_.account_.chargeSteps(std::min(kPiece, attributes.size() - i) / 2, at);
        object.aggregate()->entry(attributes[i]);
    }
    in_.account_.changed(object, at);
    return object;
}

Value Calls::construct(const std::string& className, std::vector<Value>& arguments, const SyntaxNode* at) {
    auto it = in_.functions_.find(className);
    const Overload* constructor = nullptr;
    bool anyConstructor = false;
    if (it != in_.functions_.end()) {
        for (const auto& overload : it->second) {
            if (!overload->constructor) continue;
            anyConstructor = true;
            // The first constructor whose arity equals the argument count, whose parameter types
            // match and whose guard (if any) passes is taken.
            if (overload->arity == arguments.size() && in_.choice_.matchScript(*overload, arguments) >= 0 &&
                (!overload->guard() || guardPasses(*overload, arguments))) {
                constructor = overload.get();
                break;
            }
        }
    }
    if (!constructor) {
        // A class with no constructor at all gets a plain object when given no arguments. Once a
        // class has constructors, one of them must match.
        if (!anyConstructor && arguments.empty()) return newObject(className, at);
        in_.account_.fault(at, "no constructor of " + className + " takes " + std::to_string(arguments.size()) +
                                   (arguments.size() == 1 ? " argument" : " arguments"));
    }
    Interpreter::DepthGuard depth(&in_, at);
    // The object exists before the frame, so bindParameters() can bind it as `this`. The body's
    // value is dropped and the object is returned.
    Value object = newObject(className, at);
    Interpreter::FrameGuard frame(&in_, constructor->script);
    bindParameters(*constructor, arguments, object);
    Value last;
    in_.execBlock(*constructor->definition->children[0], &last, false);
    return object;
}

Value Calls::callNative(const Overload& overload, std::vector<Value>& arguments, const SyntaxNode* at) {
    const NativeFunction& native = *overload.native;
    EvaluationAccount& account = in_.account_;
    for (size_t i = 0; i < arguments.size(); ++i) {
        // A null host pointer is refused before the call unless that parameter is declared
        // nullable.
        if (native.parameters[i].kind == NativeParameter::Kind::Host && !native.parameters[i].nullable &&
            !arguments[i].hostPointer()) {
            account.fault(at, "null " + arguments[i].typeName() + " passed to " + overload.name);
        }
    }
    Value result;
    struct CallMark {
        EvaluationPlace& place;
        const SyntaxNode* saved;
        // Restores the previous host call node however the native call ends.
        ~CallMark() { place.setHostCall(saved); }
    } mark{in_.place_, in_.place_.hostCall()};
    in_.place_.setHostCall(at);
    try {
        result = native.invoke(arguments);
    } catch (const ScriptThrow& thrown) {
        // A script value thrown from the host is rethrown as a script throw carrying this call's
        // source and line.
        throw ThrownValue{thrown.value, in_.place_.source(), EvaluationPlace::lineOf(at)};
    } catch (const ThrownValue&) {
        throw;
    } catch (const LimitReached&) {
        // Script throws and limit overruns pass through unchanged, so the conversion below never
        // turns a limit into a catchable error.
        throw;
    } catch (const std::exception& error) {
        // Host errors that already name their function keep their own message.
        const std::string message = error.what();
        const std::string prefix = overload.name + ":";
        // Host functions named by an operator give the operator's own message.
        const bool bare = !overload.name.empty() && !std::isalpha(static_cast<unsigned char>(overload.name[0])) &&
                          overload.name[0] != '_';
        // A message already starting "name:" or "'name'", or a LibraryError, is kept as is. For a
        // function "size", "bad index" becomes "size: bad index".
        const bool named = message.compare(0, prefix.size(), prefix) == 0 || message.compare(0, overload.name.size() + 2, "'" + overload.name + "'") == 0 ||
                           dynamic_cast<const builtin::LibraryError*>(&error);
        account.fault(at, bare || named ? message : overload.name + ": " + message, builtin::errorClassOf(error));
    } catch (...) {
        account.fault(at, overload.name + ": unknown error");
    }
    // A string or an error's text a host function made: work and memory like any string's.
    if (result.kind() == Value::Kind::String || result.kind() == Value::Kind::Error) {
        // A returned string over the string limit is an error. Otherwise its bytes are charged as
        // work, room is checked, and it is counted as live from here on.
        if (result.text().size() > in_.limits().maxStringBytes) account.fault(at, overload.name + " returned a string over the limit");
        account.chargeBytes(result.text().size(), at);
        account.needRoom(result.text().size(), at);
        result.chargeTo(account.budget().live());
    }
    return result;
}

// ---- function values ----------------------------------------------------------------------------------

Value Calls::bindFunction(const Value& function, std::vector<Value> bound) {
    if (function.kind() != Value::Kind::Function) throw std::invalid_argument("needs a function, not " + Arithmetic::withArticle(function.typeName()));
    auto overload = std::make_shared<Overload>();
    overload->name = function.functions()->name();
    // The new function takes one argument per placeholder in the bound values.
    overload->arity = size_t(std::count_if(bound.begin(), bound.end(), [](const Value& v) { return v.kind() == Value::Kind::Placeholder; }));
    // Held like a lambda: counted while it lives.
    in_.account_.chargeFunction(overload.get(), sizeof(Overload) + sizeof(FunctionSet) + 64 + bound.size() * sizeof(Value),
                                in_.place_.hostCall());
    overload->boundFunction = function;
    for (const Value& value : bound) overload->bound.push_back(value);  // shared, as bind() holds its values
    const std::string name = overload->name;
    return functionOf(name, std::move(overload));
}

Value Calls::functionOf(const std::string& name, std::shared_ptr<const Overload> overload) {
    return Value::ofFunction(std::make_shared<FunctionSet>(name, std::vector<std::shared_ptr<const Overload>>{std::move(overload)}));
}

}  // namespace script
