// Interpreter: evaluates parsed scripts: scopes, globals, the function and class tables, overload
// choice (types, then guards), calls into host functions, and the budget of every evaluation. Script
// recursion goes as deep as the native stack of the thread that evaluates allows (StackBudget). The
// Engine is its public face; tests and hosts use the Engine. The standard library reaches it through
// the second group of public members, only while a script runs. Single-threaded: one thread uses an
// interpreter at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "admin/script/Aggregate.h"
#include "admin/script/Budget.h"
#include "admin/script/FunctionSet.h"
#include "admin/script/HostTypeRegistry.h"
#include "admin/script/Operator.h"
#include "admin/script/ScriptLimits.h"
#include "admin/script/SyntaxNode.h"
#include "admin/script/Value.h"

namespace script {

// What a call passes beside its argument values: the variables the arguments name (a parameter is the
// caller's variable, so '=' on it reaches the caller; null where an argument is not a variable), and the
// object a function held in an attribute is called on (its `this`).
struct CallExtras {
    const std::vector<std::shared_ptr<Value>>* cells = nullptr;
    const Value* self = nullptr;
};

class Interpreter {
public:
    explicit Interpreter(const ScriptLimits& limits);
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    HostTypeRegistry& types() { return types_; }
    const ScriptLimits& limits() const { return budget_.limits(); }
    const LiveBytes& liveBytes() const { return *budget_.live(); }
    uint64_t stepsUsed() const { return budget_.steps(); }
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
    // Leaves `waited` out of the running evaluation's time limit (see Engine::excludeFromClock).
    void excludeFromClock(std::chrono::steady_clock::duration waited);

    // ---- for host functions while a script runs (the standard library); limits end the evaluation ----
    // Calls a function value with arguments.
    Value callValue(const Value& function, std::vector<Value> arguments);
    // A string value made by the script: checked against the string and memory limits, counted.
    Value makeString(std::string text);
    // A new empty Vector, Map or Pair (two nulls), counted in the memory budget.
    Value makeAggregate(Value::Kind kind);
    // Ends the evaluation with the memory limit unless `bytes` more fit.
    void needRoom(size_t bytes);
    // After a host function changed an aggregate: counts its new size and checks the memory budget.
    void changed(const Value& aggregate);
    // The value as stored: aggregates other than objects are copied (one level), others shared.
    Value stored(const Value& value);
    // Adds work done by a host function to the steps.
    void chargeSteps(uint64_t count);
    // Writes text to the print handler; lines end at '\n' or when `endLine`.
    void write(const std::string& text, bool endLine);
    // Evaluates a text inside the running evaluation, under its budget, at global scope.
    Value evalNested(const std::string& text);
    // The text form of a value, cut at `limit` bytes (and at the string limit), counted as work; a value
    // that a to_string of the script takes (alone or inside a container) is written by it.
    std::string textOf(const Value& value, size_t limit = SIZE_MAX);
    // Whether the script defined a to_string of its own (print and the text functions then ask it).
    bool hasScriptToString() const { return scriptToString_; }
    // Whether two vectors are equal item by item (== of the items; unequal where == does not apply).
    bool vectorsEqual(const Value& left, const Value& right);
    // The function value of a name (its overloads now); a null value when there is none.
    Value functionNamed(const std::string& name) const {
        auto set = functionSet(name);
        return set ? Value::ofFunction(std::move(set)) : Value();
    }
    // Whether a function of that name exists.
    bool functionExists(const std::string& name) const { return functions_.count(name) != 0; }
    // How many more bytes of output the running evaluation may write.
    uint64_t outputRoom() const { return limits_.maxOutputBytes - budget_.outputBytes(); }
    // Whether the value is of the named type (its own type name, "Object" for any object, a host base,
    // an error's base class such as "exception", or another name of its numeric type).
    bool hasType(const Value& value, const std::string& typeName) const;
    // Whether scripts can name this type (a numeric or built-in type, a class, a host type).
    bool isTypeName(const std::string& name) const;
    // Whether a call of the function with these arguments would find an overload (guards are run).
    bool callable(const Value& function, std::vector<Value> arguments);
    // bind(): `function` with `bound` as its arguments, where each placeholder `_` is an argument of the
    // function made, in order; counted in the memory budget.
    Value bindFunction(const Value& function, std::vector<Value> bound);
    // A function value for one overload, or for the guard of one (get_guard), named as its set.
    static Value functionOf(const std::string& name, std::shared_ptr<const Overload> overload);
    // The names of every type a script can name, and every function with its parameter types, as lines.
    std::vector<std::string> describeSystem() const;
    // The parameter type names of an overload, its result type first ("Object" where any type goes).
    std::vector<std::string> parameterTypes(const Overload& overload) const;

private:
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
        std::vector<std::string> attributes;
    };
    struct Candidate {
        const Overload* overload;
        int cost;
        std::vector<Value> arguments;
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
    void checkParameterTypes(const SyntaxNode& node);

    // expressions
    Value eval(const SyntaxNode& node);
    Value evalName(const SyntaxNode& node);
    Value evalUnary(const SyntaxNode& node);
    bool evalLogic(const SyntaxNode& node);
    Value evalBinary(const SyntaxNode& node);
    Value evalStatement(const SyntaxNode& node);
    Flow execStatement(const SyntaxNode& node, Value* last);
    Value evalDeclaration(const SyntaxNode& node);
    Value evalCall(const SyntaxNode& node);
    Value evalMethodCall(const SyntaxNode& node);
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
    Value* element(const SyntaxNode& target, Value* container, const Value& index, Value* holder);
    bool appendInPlace(const SyntaxNode& at, Value* target, const Value& more);
    std::chrono::steady_clock::time_point makingCopy(const SyntaxNode& at, size_t bytes);
    void madeCopy(size_t bytes, std::chrono::steady_clock::time_point started);
    Value increment(const SyntaxNode& node, int delta, bool postfix);
    Value binary(const SyntaxNode& at, Op op, const Value& left, const Value& right, bool scriptOperators = true);
    // A script's own operator for these operands, or null (looked up before the built-in arithmetic).
    const Overload* scriptOperator(Op op, std::vector<Value>& operands);
    Value concatenated(const SyntaxNode& at, const Value& left, const Value& right);
    // The best script overload (not a host function) of `name` for the arguments, guards run; or null.
    const Overload* scriptOverload(const std::string& name, std::vector<Value>& arguments);
    bool scriptText(const Value& value, std::string* text);
    Value memberByCall(const SyntaxNode& node, const Value& object);
    Value methodMissing(const SyntaxNode& at, std::vector<Value> arguments);
    Value attributeOf(const SyntaxNode& at, const Value& object, const std::string& name);
    void bindReference(const SyntaxNode& at, const std::string& name, const SyntaxNode& source);
    Value* slot(const SyntaxNode& target, Value* holder);
    Value* containerSlot(const SyntaxNode& container, Value* holder);
    Value* lvalueOf(const SyntaxNode& node, Value* holder);
    bool mutateString(const SyntaxNode& call, const std::string& name, const SyntaxNode& object,
                      const std::vector<const SyntaxNode*>& rest, Value* result);
    bool condition(const SyntaxNode& node);
    size_t indexOf(const SyntaxNode& at, const Value& index, size_t size);

    // names
    Value* findVariable(const std::string& name);
    Variable* findSlot(const std::string& name);
    void declare(const std::string& name, Value value, const SyntaxNode& at);
    std::shared_ptr<Value> cellOf(Variable* variable);
    std::shared_ptr<const FunctionSet> functionSet(const std::string& name) const;

    // calls
    Value callSet(const FunctionSet& set, std::vector<Value>& arguments, const SyntaxNode* at,
                  const CallExtras& extras = CallExtras());
    const Overload* choose(const FunctionSet& set, std::vector<Value>& arguments, std::vector<Value>* converted,
                           const SyntaxNode* at);
    void evaluateArguments(const SyntaxNode& node, size_t first, std::vector<Value>* arguments,
                           std::vector<std::shared_ptr<Value>>* cells = nullptr);
    std::shared_ptr<const FunctionSet> functionOfValue(const SyntaxNode& at, const Value& value);
    bool callByName(const SyntaxNode& node, std::shared_ptr<const FunctionSet>* set, Value* done);
    bool mutatesString(const SyntaxNode& node, Value* done);
    std::shared_ptr<const FunctionSet> methodOf(const SyntaxNode& node, std::vector<Value>* arguments,
                                                std::vector<std::shared_ptr<Value>>* cells, Value* self);
    Value callScript(const Overload& overload, std::vector<Value>& arguments, const SyntaxNode* at,
                     const CallExtras& extras = CallExtras());
    Value callBound(const Overload& overload, std::vector<Value>& arguments, const SyntaxNode* at);
    Value callNative(const Overload& overload, std::vector<Value>& arguments, const SyntaxNode* at);
    Value construct(const std::string& className, std::vector<Value>& arguments, const SyntaxNode* at);
    void bindParameters(const Overload& overload, std::vector<Value>& arguments, const Value& object,
                        const CallExtras& extras = CallExtras());
    bool guardPasses(const Overload& overload, std::vector<Value>& arguments);
    int matchScript(const Overload& overload, const std::vector<Value>& arguments) const;
    int matchType(const std::string& type, const Value& argument) const;
    int matchNative(const NativeFunction& native, std::vector<Value>* arguments) const;
    Value newObject(const std::string& className);
    [[noreturn]] void noMatch(const FunctionSet& set, const std::vector<Value>& arguments, bool arityFound,
                              bool guardsFailed, const SyntaxNode* at);

    // budget and errors
    void step(const SyntaxNode& at);
    void chargeBytes(size_t bytes, const SyntaxNode* at);
    void checkBudget(Budget::Overrun overrun, const SyntaxNode* at) const {
        if (overrun != Budget::Overrun::None) limitReached(at, budget_.message(overrun));
    }
    Value checkedString(std::string text, const SyntaxNode* at);
    Value registered(std::shared_ptr<Aggregate> aggregate, Value::Kind kind);
    void changedAt(const Value& aggregate, const SyntaxNode* at);
    [[noreturn]] void fault(const SyntaxNode* at, const std::string& message, const char* errorClass = "eval_error") const;
    [[noreturn]] void limitReached(const SyntaxNode* at, const std::string& message) const;
    const SyntaxNode* here() const { return nativeCall_; }
    void flushOutput();

    ScriptLimits limits_;
    Budget budget_;
    HostTypeRegistry types_;
    std::function<void(const std::string&)> print_;
    std::unordered_map<std::string, std::vector<std::shared_ptr<const Overload>>> functions_;
    std::map<std::string, ClassInfo> classes_;
    std::unordered_map<std::string, Variable> globals_;   // `global` names: seen everywhere
    std::unordered_map<std::string, Variable> topLevel_;  // a script's top-level `var`s: not seen in functions
    bool scriptOperators_[kOperatorCount] = {};           // operators the script defined for its own types
    bool scriptToString_ = false;                         // the script defined a to_string
    std::vector<Frame> frames_;
    std::vector<std::weak_ptr<Aggregate>> aggregates_;  // every aggregate made, emptied when the engine goes
    size_t aggregatesPruneAt_ = 1024;
    std::vector<std::weak_ptr<Value>> cells_;           // every captured variable, emptied when the engine goes
    size_t cellsPruneAt_ = 1024;
    std::shared_ptr<const ParsedScript> current_;  // the script whose nodes are running
    std::string pendingOutput_;                    // text written without a line end yet
    Value returned_;
    int callDepth_ = 0;
    int entryDepth_ = 0;
    const SyntaxNode* nativeCall_ = nullptr;  // the call of the host function running now
};

}  // namespace script
