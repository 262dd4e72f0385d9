// Interpreter: evaluates parsed scripts: entries from the host, statements and expressions, scopes and
// globals, the function and class tables, output. It asks its parts for the rest: Calls runs calls (and
// OverloadChoice picks the overload), EvaluationAccount keeps the budget of every evaluation and counts
// the values made, EvaluationPlace says where errors happen. Script recursion goes as deep as the native
// stack of the thread that evaluates allows (StackBudget). The Engine is its public face; tests and hosts
// use the Engine. The standard library reaches it through the second group of public members, only
// while a script runs. Owns its parts; single-threaded: one thread uses an interpreter at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "admin/script/Aggregate.h"
#include "admin/script/Calls.h"
#include "admin/script/EvaluationAccount.h"
#include "admin/script/EvaluationPlace.h"
#include "admin/script/FunctionSet.h"
#include "admin/script/HostTypeRegistry.h"
#include "admin/script/Operator.h"
#include "admin/script/OverloadChoice.h"
#include "admin/script/ScriptLimits.h"
#include "admin/script/SyntaxNode.h"
#include "admin/script/Value.h"

namespace script {

class Interpreter {
public:
    explicit Interpreter(const ScriptLimits& limits);
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    HostTypeRegistry& types() { return types_; }
    const ScriptLimits& limits() const { return account_.limits(); }
    const LiveBytes& liveBytes() const { return *account_.budget().live(); }
    uint64_t stepsUsed() const { return account_.budget().steps(); }
    void addNative(const std::string& name, std::shared_ptr<const NativeFunction> native);
    void setPrintHandler(std::function<void(const std::string&)> handler) { print_ = std::move(handler); }

    // The public operations of the Engine; each throws ScriptError.
    Value evalText(std::string_view text, const std::string& source);
    // Parses a text of at most limits.maxScriptBytes; touches no interpreter, so any thread may call it.
    static std::shared_ptr<const ParsedScript> parse(std::string_view text, const ScriptLimits& limits,
                                                     const std::string& source);
    Value evalParsed(const std::shared_ptr<const ParsedScript>& parsed);
    Value evalFunction(std::string_view expression, const std::string& source);
    Value call(const Value& function, std::vector<Value> arguments);

    // Counts `bytes` of output of the running evaluation; over the limit it ends the evaluation.
    // Outside an evaluation it does nothing.
    void chargeOutput(size_t bytes);
    // Counts the work of going through `bytes` bytes for a host function (see Engine::chargeWork).
    // Outside an evaluation it does nothing.
    void chargeWork(size_t bytes);
    // Leaves `waited` out of the running evaluation's time limit (see Engine::excludeFromClock).
    void excludeFromClock(std::chrono::steady_clock::duration waited);

    // ---- for host functions while a script runs (the standard library); limits end the evaluation ----
    // Calls a function value with arguments.
    Value callValue(const Value& function, std::vector<Value> arguments) { return calls_.callValue(function, std::move(arguments)); }
    // A string value made by the script: checked against the string and memory limits, counted.
    Value makeString(std::string text) { return account_.checkedString(std::move(text), here()); }
    // A new empty Vector, Map or Pair (two nulls), counted in the memory budget.
    Value makeAggregate(Value::Kind kind) { return account_.makeAggregate(kind, here()); }
    // Ends the evaluation with the memory limit unless `bytes` more fit.
    void needRoom(size_t bytes) { account_.needRoom(bytes, here()); }
    // After a host function changed an aggregate: counts its new size and checks the memory budget.
    void changed(const Value& aggregate) { account_.changed(aggregate, here()); }
    // The value as stored (a declaration's, '=''s, a container's copy): containers are copied (one
    // level), objects cloned (see cloned()), other values shared.
    Value stored(const Value& value) {
        if (!value.isAggregate()) return value;
        if (value.kind() != Value::Kind::Object) return account_.copied(value, here());
        // A new object (a constructor's, a function's own) is stored as it is, as the language stores a
        // value a call returned.
        return value.holdsAlone() ? value : cloned(value, here());
    }
    // Adds work done by a host function to the steps.
    void chargeSteps(uint64_t count) { account_.chargeSteps(count, here()); }
    // Ends the evaluation when it is past its time limit: for long work already charged, a piece at a time.
    void checkClock() { account_.check(account_.budget().checkTime(), here()); }
    // The work of going through (copying, scanning) `bytes` bytes: a step per 64.
    void chargeBytes(size_t bytes) { account_.chargeBytes(bytes, here()); }
    // The work of comparing two values (strings byte by byte), and of looking a key up among `entries`.
    void chargeComparison(const Value& left, const Value& right) { account_.chargeComparison(left, right, here()); }
    void chargeLookup(const std::string& key, size_t entries) { account_.chargeLookup(key, entries, here()); }
    // Writes text to the print handler; lines end at '\n' or when `endLine`.
    void write(const std::string& text, bool endLine);
    // Evaluates a text inside the running evaluation, under its budget, at global scope.
    Value evalNested(const std::string& text);
    // The text form of a value, cut at `limit` bytes (and at the string limit), counted as work; a value
    // that a to_string of the script takes (alone or inside a container) is written by it, and when
    // `printed` (print and puts) a value the language has no text for by the script's method_missing.
    std::string textOf(const Value& value, size_t limit = SIZE_MAX, bool printed = false);
    // Whether the script defined a to_string of its own (print and the text functions then ask it).
    bool hasScriptToString() const { return scriptToString_; }
    // The call of the host function running now: where the errors of host functions are reported.
    const SyntaxNode* hostCall() const { return place_.hostCall(); }
    // Whether two vectors (or two maps) are equal item by item (== of the items; unequal where == does
    // not apply).
    bool vectorsEqual(const Value& left, const Value& right);
    // Whether == compares the value's items: a Vector or a Map.
    static bool isContainer(const Value& v) { return v.kind() == Value::Kind::Vector || v.kind() == Value::Kind::Map; }
    // Whether two objects are equal: of one class, with the same attributes, each equal.
    bool objectsEqual(const Value& left, const Value& right);
    // The function value of a name (its overloads now); a null value when there is none.
    Value functionNamed(const std::string& name) const {
        auto set = functionSet(name);
        return set ? Value::ofFunction(std::move(set)) : Value();
    }
    // Whether the object's class declares the attribute (`var a` in it, or `attr C::a`).
    bool declaredAttribute(const Value& object, const std::string& name) const {
        auto it = classes_.find(object.aggregate()->className);
        return it != classes_.end() && it->second.named.count(name) != 0;
    }
    // container[index] as the language indexes its own types (errors name `at`).
    Value indexed(const SyntaxNode& at, const Value& container, const Value& index);
    // Whether a function of that name exists.
    bool functionExists(const std::string& name) const { return functions_.count(name) != 0; }
    // The names of every function, in order.
    std::vector<std::string> functionNames() const;
    // The variables the running code sees (its own, the script's top-level ones when it is the script's
    // own code, the globals), each name once, the innermost first.
    std::vector<std::pair<std::string, Value>> visibleVariables();
    // Makes `name` a global holding `value` (add_global, set_global): when `mustBeNew`, a global of that
    // name must not exist yet. Faults on a name that is not a name.
    void setGlobal(const std::string& name, const Value& value, bool mustBeNew);
    // How many more bytes of output the running evaluation may write.
    uint64_t outputRoom() const { return account_.limits().maxOutputBytes - account_.budget().outputBytes(); }
    // Whether the value is of the named type (its own type name, "Object" for any object, a host base,
    // an error's base class such as "exception", or another name of its numeric type).
    bool hasType(const Value& value, const std::string& typeName) const { return choice_.matchType(typeName, value) >= 0; }
    // Whether scripts can name this type (a numeric or built-in type, a class, a host type).
    bool isTypeName(const std::string& name) const;
    // Whether a call of the function with these arguments would find an overload (guards are run).
    bool callable(const Value& function, std::vector<Value> arguments) { return calls_.callable(function, arguments); }
    // bind(): `function` with `bound` as its arguments, where each placeholder `_` is an argument of the
    // function made, in order; counted in the memory budget.
    Value bindFunction(const Value& function, std::vector<Value> bound) { return calls_.bindFunction(function, std::move(bound)); }
    // A function value for one overload, or for the guard of one (get_guard), named as its set.
    static Value functionOf(const std::string& name, std::shared_ptr<const Overload> overload) {
        return Calls::functionOf(name, std::move(overload));
    }
    // The names of every type a script can name, and every function with its parameter types, as lines.
    std::vector<std::string> describeSystem() const;
    // The parameter type names of an overload, its result type first ("Object" where any type goes).
    std::vector<std::string> parameterTypes(const Overload& overload) const { return choice_.parameterTypes(overload); }

private:
    friend class Calls;
    enum class Flow { Normal, Break, Continue, Return };
    // One function call's variables in one flat list, innermost last; a block marks where its own begin.
    // Few variables live at a time, so a list beats a hash map, and entering a block allocates nothing.
    // A variable; one that a lambda captured lives in a cell that the lambda shares.
    struct Variable {
        Variable(std::string n, Value v) : name(std::move(n)), value(std::move(v)) {}
        Variable(std::string n, std::shared_ptr<Value> c) : name(std::move(n)), cell(std::move(c)) {}
        std::string name;
        Value value;
        std::shared_ptr<Value> cell;
        Value& get() { return cell ? *cell : value; }
    };
    struct Frame {
        std::vector<Variable> variables;
        std::vector<size_t> scopeStarts;
        bool topLevel = false;  // a script's own frame (not a function's): it sees the top-level variables
    };
    struct ClassInfo {
        std::vector<std::string> attributes;   // in the order they were declared
        std::unordered_set<std::string> named;  // the same names, to find one at once
    };
    class EntryGuard;
    class ScopeGuard;
    class FrameGuard;
    class DepthGuard;

    // statements
    Flow exec(const SyntaxNode& node, Value* last);
    Flow execBlock(const SyntaxNode& node, Value* last, bool ownScope);
    Flow execLoop(const SyntaxNode* condition, const SyntaxNode* step, const SyntaxNode& body, Value* last);
    Flow execRangedFor(const SyntaxNode& node, Value* last);
    Flow execSwitch(const SyntaxNode& node, Value* last);
    Flow execTry(const SyntaxNode& node, Value* last);
    Flow execHandler(const SyntaxNode& node, const Value& caught, bool* handled, Value* last);
    void define(const SyntaxNode& node);
    void defineClass(const SyntaxNode& node);
    void addAttribute(const std::string& owner, const std::string& name, const SyntaxNode& at);
    // The class of that name, made (and counted as kept) when new.
    ClassInfo& keepClass(const std::string& name, const SyntaxNode& at);

    // expressions
    Value eval(const SyntaxNode& node);
    Value evalName(const SyntaxNode& node);
    Value evalUnary(const SyntaxNode& node);
    bool evalLogic(const SyntaxNode& node);
    Value evalBinary(const SyntaxNode& node);
    Value evalStatement(const SyntaxNode& node);
    Flow execStatement(const SyntaxNode& node, Value* last);
    Value evalDeclaration(const SyntaxNode& node);
    Value evalMember(const SyntaxNode& node);
    Value evalIndex(const SyntaxNode& node);
    Value evalInterpolation(const SyntaxNode& node);
    Value evalVector(const SyntaxNode& node);
    Value evalMap(const SyntaxNode& node);
    Value evalRange(const SyntaxNode& node);
    Value evalLambda(const SyntaxNode& node);
    Value assign(const SyntaxNode& node);
    Value assignTo(const SyntaxNode& node, Value* target, const Value& value);
    Value assignCharacter(const SyntaxNode& at, Value& container, const Value& index, const Value& value);
    // `number` as a number of `kind` (a number assigned into a number keeps the target's type).
    Value numberAs(const SyntaxNode& at, Value::Kind kind, const Value& number);
    Value* element(const SyntaxNode& target, Value* container, const Value& index, Value* holder);
    bool appendInPlace(const SyntaxNode& at, Value* target, const Value& more);
    Value increment(const SyntaxNode& node, int delta, bool postfix);
    Value binary(const SyntaxNode& at, Op op, const Value& left, const Value& right, bool scriptOperators = true);
    // A script's own operator for these operands, or null (looked up before the built-in arithmetic).
    const Overload* scriptOperator(Op op, std::vector<Value>* operands) { return calls_.scriptOverload(operatorText(op), operands); }
    // x op= y with a function of the script named "op=" for these operands: its result, with the target
    // (its first parameter) changed as the function changes it; false when the script has none.
    bool scriptCompound(const SyntaxNode& node, const Value& target, const Value& value, Value* result);
    // A clone of an object: of its class, each attribute a clone (an object cloned in turn, a container
    // copied).
    Value cloned(const Value& object, const SyntaxNode* at);
    Value cloneOf(const Value& value, const SyntaxNode* at);
    Value concatenated(const SyntaxNode& at, const Value& left, const Value& right);
    bool scriptText(const Value& value, bool member, std::string* text);
    Value attributeOf(const SyntaxNode& at, const Value& object, const std::string& name);
    void bindReference(const SyntaxNode& at, const std::string& name, const SyntaxNode& source);
    Value* slot(const SyntaxNode& target, Value* holder);
    Value* containerSlot(const SyntaxNode& container, Value* holder);
    Value* lvalueOf(const SyntaxNode& node, Value* holder);
    bool condition(const SyntaxNode& node);
    size_t indexOf(const SyntaxNode& at, const Value& index, size_t size);

    // names
    Value* findVariable(const std::string& name);
    Variable* findSlot(const std::string& name);
    // The same for the name a node holds, remembering in the node what the engine's maps gave.
    Value* findVariable(const SyntaxNode& node);
    Variable* findSlot(const SyntaxNode& node);
    // A variable of the frame running now (innermost first), or null.
    Variable* findLocal(const std::string& name);
    // A top-level (when `topLevel`) or global variable, or null.
    Variable* findKept(const std::string& name, bool topLevel);
    void declare(const std::string& name, Value value, const SyntaxNode& at);
    std::shared_ptr<Value> cellOf(Variable* variable);
    // What a script keeps between evaluations (a global or top-level variable, a function's name, a class
    // and its attribute names) counts against the memory limit while the engine lives: checked, then held.
    void keep(size_t bytes, const SyntaxNode* at);
    // A variable kept in `names` (the globals or the top-level variables), counted as kept.
    Variable& keepVariable(std::unordered_map<std::string, Variable>& names, const std::string& name, Variable variable,
                           const SyntaxNode* at);
    std::shared_ptr<const FunctionSet> functionSet(const std::string& name) const;
    // The same for the name a node holds, remembered in the node while the functions are as they were.
    std::shared_ptr<const FunctionSet> functionSet(const SyntaxNode& node) const;
    // After a change to the functions or to the top-level and global variables: what nodes remember of
    // them is out of date.
    void functionsChanged();
    void variablesChanged();

    // The call of the host function running now (see hostCall()).
    const SyntaxNode* here() const { return place_.hostCall(); }
    void flushOutput();

    EvaluationPlace place_;
    EvaluationAccount account_;
    HostTypeRegistry types_;
    OverloadChoice choice_;
    Calls calls_;
    std::function<void(const std::string&)> print_;
    std::unordered_map<std::string, std::vector<std::shared_ptr<const Overload>>> functions_;
    std::map<std::string, ClassInfo> classes_;
    std::unordered_map<std::string, Variable> globals_;   // `global` names: seen everywhere
    std::unordered_map<std::string, Variable> topLevel_;  // a script's top-level `var`s: not seen in functions
    bool scriptOperators_[kOperatorCount] = {};           // operators the script defined for its own types
    bool scriptToString_ = false;                         // the script defined a to_string
    bool scriptMissing_ = false;                          // the script defined a method_missing
    bool scriptIndex_ = false;                            // the script defined a function named "[]"
    bool scriptCompounds_ = false;                        // the script defined a function named "+=", "-=", ...
    std::vector<Frame> frames_;
    std::string pendingOutput_;                    // text written without a line end yet
    Value returned_;
    int callDepth_ = 0;
    int entryDepth_ = 0;
    size_t keptBytes_ = 0;  // counted by keep(), given back when the engine goes
    // Generations of the names (unique among all engines, so that a node one engine remembered is never
    // taken for another's), and the function sets made for the present one, by name.
    uint64_t variablesGeneration_;
    uint64_t functionsGeneration_;
    mutable std::unordered_map<std::string, std::shared_ptr<const FunctionSet>> functionSets_;
};

}  // namespace script
