// Interpreter: evaluates parsed scripts: scopes, globals, the function table, overload choice, calls
// into host functions and the limits of every evaluation. The Engine is its public face; tests and
// hosts use the Engine. Single-threaded: one thread uses an interpreter at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "admin/script/Budget.h"
#include "admin/script/FunctionSet.h"
#include "admin/script/HostTypeRegistry.h"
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
    const ScriptLimits& limits() const { return budget_.limits(); }
    const LiveBytes& liveBytes() const { return *budget_.live(); }
    void addNative(const std::string& name, std::shared_ptr<const NativeFunction> native);
    void setPrintHandler(std::function<void(const std::string&)> handler) { print_ = std::move(handler); }

    // The public operations of the Engine; each throws ScriptError.
    Value evalText(std::string_view text, const std::string& source);
    Value evalFunction(std::string_view expression, const std::string& source);
    Value call(const Value& function, std::vector<Value> arguments);

    // The text form of a value, as to_string and ${} give it.
    static std::string textOf(const Value& value);

    // Counts `bytes` of output of the running evaluation; over the limit it ends the evaluation.
    // Outside an evaluation it does nothing.
    void chargeOutput(size_t bytes);

private:
    enum class Flow { Normal, Break, Continue, Return };
    // One function call's variables in one flat list, innermost last; a block marks where its own begin.
    // Few variables live at a time, so a list beats a hash map, and entering a block allocates nothing.
    struct Frame {
        std::vector<std::pair<std::string, Value>> variables;
        std::vector<size_t> scopeStarts;
    };
    class EntryGuard;
    class ScopeGuard;
    class FrameGuard;

    void addBuiltins();
    Flow exec(const SyntaxNode& node, Value* last);
    Flow execBlock(const SyntaxNode& node, Value* last, bool ownScope);
    Flow execLoop(const SyntaxNode* condition, const SyntaxNode* step, const SyntaxNode& body, Value* last);
    Flow execTry(const SyntaxNode& node, Value* last);
    Value eval(const SyntaxNode& node);
    Value evalCall(const SyntaxNode& node);
    Value evalMethodCall(const SyntaxNode& node);
    Value evalInterpolation(const SyntaxNode& node);
    Value assign(const SyntaxNode& node);
    Value increment(const SyntaxNode& node, int delta);
    Value binary(const SyntaxNode& at, const std::string& op, const Value& left, const Value& right);
    bool condition(const SyntaxNode& node);
    void define(const SyntaxNode& node);

    Value* findVariable(const std::string& name);
    void declare(const std::string& name, Value value);
    std::shared_ptr<const FunctionSet> functionSet(const std::string& name) const;
    Value callSet(const FunctionSet& set, std::vector<Value>& arguments, const SyntaxNode* at);
    Value callScript(const Overload& overload, std::vector<Value>& arguments, const SyntaxNode* at);
    Value callNative(const Overload& overload, std::vector<Value>& arguments, const SyntaxNode* at);
    int matchScript(const Overload& overload, const std::vector<Value>& arguments) const;
    int matchNative(const NativeFunction& native, std::vector<Value>* arguments) const;

    void step(const SyntaxNode& at);
    void chargeBytes(size_t bytes, const SyntaxNode* at);
    void checkBudget(Budget::Overrun overrun, const SyntaxNode* at) const {
        if (overrun != Budget::Overrun::None) limitReached(at, budget_.message(overrun));
    }
    Value checkedString(std::string text, const SyntaxNode* at);
    [[noreturn]] void fault(const SyntaxNode* at, const std::string& message) const;
    [[noreturn]] void limitReached(const SyntaxNode* at, const std::string& message) const;

    ScriptLimits limits_;
    Budget budget_;
    HostTypeRegistry types_;
    std::function<void(const std::string&)> print_;
    std::unordered_map<std::string, std::vector<std::shared_ptr<const Overload>>> functions_;
    std::unordered_map<std::string, Value> globals_;
    std::vector<Frame> frames_;
    std::shared_ptr<const ParsedScript> current_;  // the script whose nodes are running
    Value returned_;
    int callDepth_ = 0;
    int entryDepth_ = 0;
    const SyntaxNode* nativeCall_ = nullptr;  // the call of the host function running now
};

}  // namespace script
