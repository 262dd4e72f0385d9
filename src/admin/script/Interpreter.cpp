#include "admin/script/Interpreter.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <exception>
#include <iostream>
#include <utility>

#include "admin/script/NativeBinding.h"
#include "admin/script/Parser.h"
#include "admin/script/ScriptError.h"

namespace script {
namespace {

// A value thrown by the script, or a runtime error as an error value: the script's try/catch sees it.
struct ThrownValue {
    Value value;
    std::string source;
    int line;
};

// A limit was reached: no script handler sees it, and finally blocks do not run.
struct LimitReached {
    std::string message;
    std::string source;
    int line;
};

// Raised by the throw() built-in; the call site adds its position.
struct ScriptThrow {
    Value value;
};

const char* const kUnsupportedFunctions[] = {"eval", "eval_file", "use", "load_module", "Vector", "Map", "bind",
                                             "fun", "clone", "Dynamic_Object"};

std::string uintText(uint64_t v) { return std::to_string(v); }

bool isNumber(const Value& v) { return v.kind() == Value::Kind::Int || v.kind() == Value::Kind::SizeT; }

// Compares two numbers of either kind by their mathematical value: -1, 0 or 1.
int compareNumbers(const Value& a, const Value& b) {
    if (a.kind() == Value::Kind::Int && b.kind() == Value::Kind::Int) {
        return a.asInt() < b.asInt() ? -1 : a.asInt() > b.asInt() ? 1 : 0;
    }
    if (a.kind() == Value::Kind::Int && a.asInt() < 0) return -1;
    if (b.kind() == Value::Kind::Int && b.asInt() < 0) return 1;
    const uint64_t x = a.kind() == Value::Kind::Int ? uint64_t(a.asInt()) : a.asSizeT();
    const uint64_t y = b.kind() == Value::Kind::Int ? uint64_t(b.asInt()) : b.asSizeT();
    return x < y ? -1 : x > y ? 1 : 0;
}

uint64_t asUnsigned(const Value& v) { return v.kind() == Value::Kind::Int ? uint64_t(int64_t(v.asInt())) : v.asSizeT(); }

int32_t wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

bool isComparison(const std::string& op) {
    return op == "==" || op == "!=" || op == "<" || op == "<=" || op == ">" || op == ">=";
}

// The outcome of comparison `op` given the sign of a three-way comparison.
Value comparisonResult(const std::string& op, int order) {
    if (op == "==") return Value::ofBool(order == 0);
    if (op == "!=") return Value::ofBool(order != 0);
    if (op == "<") return Value::ofBool(order < 0);
    if (op == "<=") return Value::ofBool(order <= 0);
    if (op == ">") return Value::ofBool(order > 0);
    return Value::ofBool(order >= 0);
}
}  // namespace

// Marks one entry from the host; the outermost entry starts the step count and the stack measure.
class Interpreter::EntryGuard {
public:
    explicit EntryGuard(Interpreter* in) : in_(in), savedCurrent_(in->current_), savedFrames_(in->frames_.size()) {
        if (in_->entryDepth_++ == 0) {
            in_->callDepth_ = 0;
            in_->budget_.start(static_cast<const char*>(__builtin_frame_address(0)));
        }
    }
    ~EntryGuard() {
        --in_->entryDepth_;
        in_->current_ = savedCurrent_;
        in_->frames_.resize(savedFrames_);
    }

private:
    Interpreter* in_;
    std::shared_ptr<const ParsedScript> savedCurrent_;
    size_t savedFrames_;
};

class Interpreter::ScopeGuard {
public:
    explicit ScopeGuard(Interpreter* in) : in_(in) {
        Frame& frame = in_->frames_.back();
        frame.scopeStarts.push_back(frame.variables.size());
    }
    ~ScopeGuard() {
        Frame& frame = in_->frames_.back();
        frame.variables.erase(frame.variables.begin() + long(frame.scopeStarts.back()), frame.variables.end());
        frame.scopeStarts.pop_back();
    }

private:
    Interpreter* in_;
};

class Interpreter::FrameGuard {
public:
    FrameGuard(Interpreter* in, std::shared_ptr<const ParsedScript> script)
        : in_(in), saved_(in->current_), unwinding_(std::uncaught_exceptions()) {
        in_->frames_.emplace_back();
        in_->current_ = script;
    }
    ~FrameGuard() {
        // A frame left by a throw is work like any other: it counts against the steps.
        if (std::uncaught_exceptions() > unwinding_) in_->budget_.chargeQuietly(Budget::kUnwindSteps);
        in_->frames_.pop_back();
        in_->current_ = saved_;
    }

private:
    Interpreter* in_;
    std::shared_ptr<const ParsedScript> saved_;
    int unwinding_;
};

Interpreter::Interpreter(const ScriptLimits& limits) : limits_(limits), budget_(limits) {
    print_ = [](const std::string& line) { std::cout << line << std::endl; };
    addBuiltins();
}

Interpreter::~Interpreter() = default;

void Interpreter::addNative(const std::string& name, std::shared_ptr<const NativeFunction> native) {
    auto overload = std::make_shared<Overload>();
    overload->name = name;
    overload->arity = native->parameters.size();
    overload->native = std::move(native);
    functions_[name].push_back(std::move(overload));
}

void Interpreter::addBuiltins() {
    using binding::make;
    addNative("to_string", make(std::function<std::string(Value)>([](const Value& v) { return textOf(v); }), types_));
    addNative("to_int", make(std::function<int(Value)>([](const Value& v) -> int {
                                 switch (v.kind()) {
                                     case Value::Kind::Int: return v.asInt();
                                     case Value::Kind::Bool: return v.asBool() ? 1 : 0;
                                     case Value::Kind::SizeT:
                                         if (v.asSizeT() > uint64_t(INT32_MAX)) throw std::out_of_range("to_int: value out of range");
                                         return int(v.asSizeT());
                                     case Value::Kind::String: {
                                         const std::string& s = v.text();
                                         size_t i = 0;
                                         const bool negative = !s.empty() && (s[0] == '-' || s[0] == '+') && s[i++] == '-';
                                         if (i == s.size()) throw std::invalid_argument("to_int: not a number: \"" + s.substr(0, 40) + "\"");
                                         int64_t n = 0;
                                         for (; i < s.size(); ++i) {
                                             if (s[i] < '0' || s[i] > '9') throw std::invalid_argument("to_int: not a number: \"" + s.substr(0, 40) + "\"");
                                             n = n * 10 + (s[i] - '0');
                                             if (n > int64_t(INT32_MAX) + 1) throw std::out_of_range("to_int: value out of range");
                                         }
                                         if (negative) n = -n;
                                         if (n > INT32_MAX) throw std::out_of_range("to_int: value out of range");
                                         return int(n);
                                     }
                                     default: throw std::invalid_argument("to_int: cannot convert " + v.typeName());
                                 }
                             }),
                             types_));
    addNative("size", make(std::function<size_t(std::string)>([](const std::string& s) { return s.size(); }), types_));
    addNative("is_var_null", make(std::function<bool(Value)>([](const Value& v) { return v.isNull(); }), types_));
    addNative("print", make(std::function<void(Value)>([this](const Value& v) {
                                const std::string line = textOf(v);
                                chargeOutput(line.size() + 1);
                                print_(line);
                            }),
                            types_));
    addNative("what", make(std::function<std::string(Value)>([](const Value& v) -> std::string {
                               if (v.kind() == Value::Kind::Error || v.kind() == Value::Kind::String) return v.text();
                               throw std::invalid_argument("what() needs a caught error, not " + v.typeName());
                           }),
                           types_));
    addNative("throw", make(std::function<void(Value)>([this](const Value& v) {
                                budget_.chargeQuietly(Budget::kThrowSteps);
                                throw ScriptThrow{v};
                            }),
                            types_));
}

std::string Interpreter::textOf(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Null: return "null";
        case Value::Kind::Int: return std::to_string(value.asInt());
        case Value::Kind::Bool: return value.asBool() ? "true" : "false";
        case Value::Kind::String:
        case Value::Kind::Error: return value.text();
        case Value::Kind::SizeT: return uintText(value.asSizeT());
        case Value::Kind::Host: return "<" + value.typeName() + (value.hostPointer() ? ">" : " null>");
        case Value::Kind::Function: return "<function " + value.functions()->name() + ">";
    }
    return "";
}

// ---- errors and limits ----------------------------------------------------------------------------------

void Interpreter::fault(const SyntaxNode* at, const std::string& message) const {
    const_cast<Budget&>(budget_).chargeQuietly(Budget::kThrowSteps);
    throw ThrownValue{Value::ofError(message), current_ ? current_->source : "", at ? at->line : 0};
}

void Interpreter::limitReached(const SyntaxNode* at, const std::string& message) const {
    throw LimitReached{message, current_ ? current_->source : "", at ? at->line : 0};
}

void Interpreter::step(const SyntaxNode& at) {
    checkBudget(budget_.charge(1, static_cast<const char*>(__builtin_frame_address(0))), &at);
}

void Interpreter::chargeBytes(size_t bytes, const SyntaxNode* at) {
    checkBudget(budget_.charge(bytes / 64, static_cast<const char*>(__builtin_frame_address(0))), at);
}

void Interpreter::chargeOutput(size_t bytes) {
    if (entryDepth_ == 0) return;
    checkBudget(budget_.chargeOutput(bytes), nativeCall_);
}

Value Interpreter::checkedString(std::string text, const SyntaxNode* at) {
    chargeBytes(text.size(), at);
    if (!budget_.liveRoomFor(text.capacity())) limitReached(at, budget_.message(Budget::Overrun::Live));
    Value value = Value::ofString(std::move(text));
    value.chargeTo(budget_.live());
    return value;
}

// ---- entries from the host --------------------------------------------------------------------------------

namespace {
[[noreturn]] void rethrowAsScriptError() {
    try {
        throw;
    } catch (const ThrownValue& thrown) {
        const std::string message = thrown.value.kind() == Value::Kind::Error
                                        ? thrown.value.text()
                                        : "uncaught thrown value: " + Interpreter::textOf(thrown.value).substr(0, 200);
        throw ScriptError(message, thrown.source, thrown.line);
    } catch (const LimitReached& limit) {
        throw ScriptError(limit.message, limit.source, limit.line);
    }
}
}  // namespace

Value Interpreter::evalText(std::string_view text, const std::string& source) {
    if (text.size() > limits_.maxScriptBytes) {
        throw ScriptError("script text over " + uintText(limits_.maxScriptBytes) + " bytes", source, 0);
    }
    std::shared_ptr<const ParsedScript> parsed = Parser::parse(text, source);
    EntryGuard entry(this);
    try {
        FrameGuard frame(this, parsed);
        Value last;
        const Flow flow = execBlock(*parsed->root, &last, false);
        if (flow == Flow::Return) return returned_;
        if (flow != Flow::Normal) fault(nullptr, flow == Flow::Break ? "'break' outside a loop" : "'continue' outside a loop");
        return last;
    } catch (const ThrownValue&) {
        rethrowAsScriptError();
    } catch (const LimitReached&) {
        rethrowAsScriptError();
    }
}

Value Interpreter::evalFunction(std::string_view expression, const std::string& source) {
    Value value = evalText(expression, source);
    if (value.kind() != Value::Kind::Function) {
        throw ScriptError("'" + std::string(expression.substr(0, 80)) + "' is not a function", source, 0);
    }
    return value;
}

Value Interpreter::call(const Value& function, std::vector<Value> arguments) {
    if (function.kind() != Value::Kind::Function) throw ScriptError("call of a value that is not a function", "", 0);
    EntryGuard entry(this);
    try {
        return callSet(*function.functions(), arguments, nullptr);
    } catch (const ThrownValue&) {
        rethrowAsScriptError();
    } catch (const LimitReached&) {
        rethrowAsScriptError();
    }
}

// ---- statements -----------------------------------------------------------------------------------------

Interpreter::Flow Interpreter::execBlock(const SyntaxNode& node, Value* last, bool ownScope) {
    if (ownScope) {
        ScopeGuard scope(this);
        return execBlock(node, last, false);
    }
    for (const auto& statement : node.children) {
        const Flow flow = exec(*statement, last);
        if (flow != Flow::Normal) return flow;
    }
    return Flow::Normal;
}

Interpreter::Flow Interpreter::exec(const SyntaxNode& node, Value* last) {
    step(node);
    switch (node.kind) {
        case NodeKind::Block: return execBlock(node, last, true);
        case NodeKind::Def:
            define(node);
            *last = Value();
            return Flow::Normal;
        case NodeKind::If: {
            if (condition(*node.children[0])) return exec(*node.children[1], last);
            if (node.children[2]) return exec(*node.children[2], last);
            *last = Value();
            return Flow::Normal;
        }
        case NodeKind::While: return execLoop(node.children[0].get(), nullptr, *node.children[1], last);
        case NodeKind::For: {
            ScopeGuard scope(this);
            if (node.children[0]) eval(*node.children[0]);
            return execLoop(node.children[1].get(), node.children[2].get(), *node.children[3], last);
        }
        case NodeKind::Break: return Flow::Break;
        case NodeKind::Continue: return Flow::Continue;
        case NodeKind::Return:
            returned_ = node.children[0] ? eval(*node.children[0]) : Value();
            return Flow::Return;
        case NodeKind::Try: return execTry(node, last);
        default: *last = eval(node); return Flow::Normal;
    }
}

Interpreter::Flow Interpreter::execLoop(const SyntaxNode* conditionNode, const SyntaxNode* stepNode,
                                        const SyntaxNode& body, Value* last) {
    *last = Value();
    for (;;) {
        if (conditionNode && !condition(*conditionNode)) return Flow::Normal;
        Value ignored;
        const Flow flow = exec(body, &ignored);
        if (flow == Flow::Break) return Flow::Normal;
        if (flow == Flow::Return) return flow;
        if (stepNode) eval(*stepNode);
    }
}

Interpreter::Flow Interpreter::execTry(const SyntaxNode& node, Value* last) {
    const SyntaxNode* handler = node.children[1].get();
    const SyntaxNode* finally = node.children[2].get();
    auto runFinally = [&](Flow flow) {
        if (!finally) return flow;
        Value ignored;
        const Flow after = exec(*finally, &ignored);
        return after == Flow::Normal ? flow : after;
    };
    Flow flow = Flow::Normal;
    try {
        flow = exec(*node.children[0], last);
    } catch (const ThrownValue& thrown) {
        if (!handler) {
            const Flow after = runFinally(Flow::Normal);
            if (after != Flow::Normal) return after;
            throw;
        }
        Value caught = thrown.value;
        try {
            ScopeGuard scope(this);
            if (!node.text.empty()) frames_.back().variables.emplace_back(node.text, caught);
            flow = exec(*handler, last);
        } catch (const ThrownValue&) {
            runFinally(Flow::Normal);
            throw;
        }
    }
    return runFinally(flow);
}

void Interpreter::define(const SyntaxNode& node) {
    static const char* const kPlainTypes[] = {"int", "bool", "string", "size_t", "Function", "exception"};
    for (const Parameter& parameter : node.parameters) {
        if (parameter.type.empty()) continue;
        const bool plain = std::any_of(std::begin(kPlainTypes), std::end(kPlainTypes),
                                       [&](const char* t) { return parameter.type == t; });
        if (!plain && !types_.findByName(parameter.type)) {
            fault(&node, "unknown type '" + parameter.type + "' in the definition of " + node.text);
        }
    }
    auto overload = std::make_shared<Overload>();
    overload->name = node.text;
    overload->arity = node.parameters.size();
    overload->definition = &node;
    overload->script = current_;  // the function keeps the text it came from alive
    auto& overloads = functions_[node.text];
    for (auto& existing : overloads) {
        if (existing->script && existing->arity == overload->arity) {
            existing = overload;
            return;
        }
    }
    // Script functions come before host functions of the same name, so they win a tie.
    auto firstNative = std::find_if(overloads.begin(), overloads.end(), [](const auto& o) { return o->native != nullptr; });
    overloads.insert(firstNative, overload);
}

bool Interpreter::condition(const SyntaxNode& node) {
    const Value value = eval(node);
    if (value.kind() != Value::Kind::Bool) fault(&node, "condition is a " + value.typeName() + ", not a bool");
    return value.asBool();
}

// ---- expressions ----------------------------------------------------------------------------------------

Value* Interpreter::findVariable(const std::string& name) {
    if (!frames_.empty()) {
        auto& variables = frames_.back().variables;
        for (auto variable = variables.rbegin(); variable != variables.rend(); ++variable) {
            if (variable->first == name) return &variable->second;
        }
    }
    auto it = globals_.find(name);
    return it == globals_.end() ? nullptr : &it->second;
}

void Interpreter::declare(const std::string& name, Value value) {
    if (frames_.empty() || frames_.back().scopeStarts.empty()) {
        globals_[name] = std::move(value);
    } else {
        Frame& frame = frames_.back();
        for (size_t i = frame.scopeStarts.back(); i < frame.variables.size(); ++i) {
            if (frame.variables[i].first == name) {
                frame.variables[i].second = std::move(value);
                return;
            }
        }
        frame.variables.emplace_back(name, std::move(value));
    }
}

std::shared_ptr<const FunctionSet> Interpreter::functionSet(const std::string& name) const {
    auto it = functions_.find(name);
    if (it == functions_.end() || it->second.empty()) return nullptr;
    return std::make_shared<FunctionSet>(name, it->second);
}

Value Interpreter::eval(const SyntaxNode& node) {
    step(node);
    switch (node.kind) {
        case NodeKind::Int: return Value::ofInt(node.number);
        case NodeKind::Bool: return Value::ofBool(node.number != 0);
        case NodeKind::String:
            chargeBytes(node.literal.text().size(), &node);
            return node.literal;
        case NodeKind::Interpolation: return evalInterpolation(node);
        case NodeKind::Name: {
            if (Value* variable = findVariable(node.text)) return *variable;
            if (auto set = functionSet(node.text)) return Value::ofFunction(std::move(set));
            fault(&node, "undefined name '" + node.text + "'");
        }
        case NodeKind::VarDecl:
        case NodeKind::GlobalDecl: {
            Value value = node.children[0] ? eval(*node.children[0]) : Value();
            if (node.kind == NodeKind::GlobalDecl) {
                globals_[node.text] = value;
            } else {
                declare(node.text, value);
            }
            return value;
        }
        case NodeKind::Assign: return assign(node);
        case NodeKind::PreIncrement: return increment(node, 1);
        case NodeKind::PreDecrement: return increment(node, -1);
        case NodeKind::Negate: {
            const Value value = eval(*node.children[0]);
            if (value.kind() != Value::Kind::Int) fault(&node, "cannot negate a " + value.typeName());
            return Value::ofInt(wrap(-int64_t(value.asInt())));
        }
        case NodeKind::Not: {
            const Value value = eval(*node.children[0]);
            if (value.kind() != Value::Kind::Bool) fault(&node, "'!' needs a bool, not a " + value.typeName());
            return Value::ofBool(!value.asBool());
        }
        case NodeKind::And:
        case NodeKind::Or: {
            const bool left = condition(*node.children[0]);
            if (node.kind == NodeKind::And ? !left : left) return Value::ofBool(left);
            return Value::ofBool(condition(*node.children[1]));
        }
        case NodeKind::Binary: {
            const Value left = eval(*node.children[0]);
            const Value right = eval(*node.children[1]);
            return binary(node, node.text, left, right);
        }
        case NodeKind::Call: return evalCall(node);
        case NodeKind::MethodCall: return evalMethodCall(node);
        default: {
            Value last;
            const Flow flow = exec(node, &last);
            if (flow != Flow::Normal) fault(&node, "'break', 'continue' or 'return' where no value can stop");
            return last;
        }
    }
}

Value Interpreter::evalInterpolation(const SyntaxNode& node) {
    std::string text;
    for (const auto& piece : node.children) {
        const Value value = eval(*piece);
        const std::string part = textOf(value);
        if (text.size() + part.size() > limits_.maxStringBytes) fault(&node, "string longer than the limit");
        text += part;
    }
    return checkedString(std::move(text), &node);
}

Value Interpreter::assign(const SyntaxNode& node) {
    const std::string& name = node.parameters[0].name;
    Value value = eval(*node.children[0]);
    Value* variable = findVariable(name);
    if (!variable) fault(&node, "assignment to undeclared variable '" + name + "'");
    if (node.text != "=") value = binary(node, node.text == "+=" ? "+" : "-", *variable, value);
    variable = findVariable(name);  // the right side may have declared variables and moved this one
    *variable = value;
    return value;
}

Value Interpreter::increment(const SyntaxNode& node, int delta) {
    Value* variable = findVariable(node.text);
    if (!variable) fault(&node, "undefined variable '" + node.text + "'");
    if (variable->kind() == Value::Kind::Int) {
        *variable = Value::ofInt(wrap(int64_t(variable->asInt()) + delta));
    } else if (variable->kind() == Value::Kind::SizeT) {
        *variable = Value::ofSizeT(variable->asSizeT() + uint64_t(int64_t(delta)));
    } else {
        fault(&node, std::string(delta > 0 ? "++" : "--") + " needs a number, not a " + variable->typeName());
    }
    return *variable;
}

Value Interpreter::binary(const SyntaxNode& at, const std::string& op, const Value& left, const Value& right) {
    const Value::Kind lk = left.kind();
    const Value::Kind rk = right.kind();
    if (lk == Value::Kind::String && rk == Value::Kind::String) {
        if (op == "+") {
            if (left.text().size() + right.text().size() > limits_.maxStringBytes) {
                fault(&at, "string longer than the limit of " + uintText(limits_.maxStringBytes) + " bytes");
            }
            return checkedString(left.text() + right.text(), &at);
        }
        if (isComparison(op)) {
            chargeBytes(std::min(left.text().size(), right.text().size()), &at);
            return comparisonResult(op, left.text().compare(right.text()));
        }
    } else if (isNumber(left) && isNumber(right)) {
        if (isComparison(op)) return comparisonResult(op, compareNumbers(left, right));
        if ((op == "/" || op == "%") && asUnsigned(right) == 0) fault(&at, "division by zero");
        if (lk == Value::Kind::Int && rk == Value::Kind::Int) {
            const int64_t a = left.asInt();
            const int64_t b = right.asInt();
            if (op == "+") return Value::ofInt(wrap(a + b));
            if (op == "-") return Value::ofInt(wrap(a - b));
            if (op == "*") return Value::ofInt(wrap(a * b));
            if (op == "/") return Value::ofInt(wrap(a / b));
            if (op == "%") return Value::ofInt(wrap(a % b));
        } else {
            const uint64_t a = asUnsigned(left);
            const uint64_t b = asUnsigned(right);
            if (op == "+") return Value::ofSizeT(a + b);
            if (op == "-") return Value::ofSizeT(a - b);
            if (op == "*") return Value::ofSizeT(a * b);
            if (op == "/") return Value::ofSizeT(a / b);
            if (op == "%") return Value::ofSizeT(a % b);
        }
    } else if (lk == rk && (lk == Value::Kind::Bool || lk == Value::Kind::Host) && (op == "==" || op == "!=")) {
        const bool same = lk == Value::Kind::Bool ? left.asBool() == right.asBool()
                                                  : left.hostPointer() == right.hostPointer();
        return Value::ofBool(op == "==" ? same : !same);
    }
    fault(&at, "cannot apply '" + op + "' to " + left.typeName() + " and " + right.typeName());
}

Value Interpreter::evalCall(const SyntaxNode& node) {
    const SyntaxNode& callee = *node.children[0];
    std::shared_ptr<const FunctionSet> set;
    if (callee.kind == NodeKind::Name) {
        for (const char* name : kUnsupportedFunctions) {
            if (callee.text == name) fault(&node, "'" + callee.text + "' is not supported");
        }
        if (Value* variable = findVariable(callee.text)) {
            if (variable->kind() != Value::Kind::Function) fault(&node, "'" + callee.text + "' is not a function");
            set = variable->functions();
        } else {
            set = functionSet(callee.text);
            if (!set) fault(&node, "undefined function '" + callee.text + "'");
        }
    } else {
        const Value value = eval(callee);
        if (value.kind() != Value::Kind::Function) fault(&node, "a " + value.typeName() + " is not a function");
        set = value.functions();
    }
    std::vector<Value> arguments;
    arguments.reserve(node.children.size() - 1);
    for (size_t i = 1; i < node.children.size(); ++i) arguments.push_back(eval(*node.children[i]));
    return callSet(*set, arguments, &node);
}

Value Interpreter::evalMethodCall(const SyntaxNode& node) {
    std::vector<Value> arguments;
    arguments.reserve(node.children.size());
    for (const auto& child : node.children) arguments.push_back(eval(*child));
    for (const char* name : kUnsupportedFunctions) {
        if (node.text == name) fault(&node, "'" + node.text + "' is not supported");
    }
    auto set = functionSet(node.text);
    if (!set) fault(&node, "undefined function '" + node.text + "'");
    return callSet(*set, arguments, &node);
}

// ---- calls ------------------------------------------------------------------------------------------------

int Interpreter::matchScript(const Overload& overload, const std::vector<Value>& arguments) const {
    const auto& parameters = overload.definition->parameters;
    int cost = 0;
    for (size_t i = 0; i < parameters.size(); ++i) {
        const std::string& type = parameters[i].type;
        if (type.empty()) continue;
        const Value& argument = arguments[i];
        if (type == "Function") {
            if (argument.kind() != Value::Kind::Function) return -1;
        } else if (type == "exception") {
            if (argument.kind() != Value::Kind::Error) return -1;
        } else if (argument.kind() == Value::Kind::Host) {
            void* pointer = argument.hostPointer();
            const int distance = HostTypeRegistry::convert(argument.hostType(), types_.findByName(type), &pointer);
            if (distance < 0) return -1;
            cost += distance;
        } else if (argument.typeName() != type) {
            return -1;
        }
    }
    return cost;
}

int Interpreter::matchNative(const NativeFunction& native, std::vector<Value>* arguments) const {
    int cost = 0;
    for (size_t i = 0; i < native.parameters.size(); ++i) {
        const NativeParameter& parameter = native.parameters[i];
        Value& argument = (*arguments)[i];
        const Value::Kind kind = argument.kind();
        switch (parameter.kind) {
            case NativeParameter::Kind::Any: cost += 3; break;
            case NativeParameter::Kind::Int:
                if (kind == Value::Kind::SizeT && argument.asSizeT() <= uint64_t(INT32_MAX)) {
                    argument = Value::ofInt(int32_t(argument.asSizeT()));
                    cost += 2;
                } else if (kind != Value::Kind::Int) {
                    return -1;
                }
                break;
            case NativeParameter::Kind::SizeT:
                if (kind == Value::Kind::Int) {
                    argument = Value::ofSizeT(uint64_t(int64_t(argument.asInt())));
                    cost += 2;
                } else if (kind != Value::Kind::SizeT) {
                    return -1;
                }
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
                argument = Value::ofHost(expected, pointer);
                cost += distance;
                break;
            }
        }
    }
    return cost;
}

Value Interpreter::callSet(const FunctionSet& set, std::vector<Value>& arguments, const SyntaxNode* at) {
    const Overload* best = nullptr;
    std::vector<Value> bestArguments;
    int bestCost = -1;
    bool arityFound = false;
    for (const auto& overload : set.overloads()) {
        if (overload->arity != arguments.size()) continue;
        arityFound = true;
        std::vector<Value> converted = arguments;
        const int cost = overload->native ? matchNative(*overload->native, &converted) : matchScript(*overload, arguments);
        if (cost >= 0 && (bestCost < 0 || cost < bestCost)) {
            best = overload.get();
            bestCost = cost;
            bestArguments = std::move(converted);
        }
    }
    if (!best) {
        std::string types;
        for (const Value& argument : arguments) types += (types.empty() ? "" : ", ") + argument.typeName();
        if (!arityFound) {
            fault(at, "no function '" + set.name() + "' takes " + std::to_string(arguments.size()) + " argument" +
                          (arguments.size() == 1 ? "" : "s"));
        }
        fault(at, "no function '" + set.name() + "' takes (" + types + ")");
    }
    if (best->native) return callNative(*best, bestArguments, at);
    return callScript(*best, arguments, at);
}

Value Interpreter::callScript(const Overload& overload, std::vector<Value>& arguments, const SyntaxNode* at) {
    if (callDepth_ >= limits_.maxCallDepth) {
        limitReached(at, "call depth limit of " + std::to_string(limits_.maxCallDepth) + " reached");
    }
    ++callDepth_;
    struct DepthRestore {
        int* depth;
        ~DepthRestore() { --*depth; }
    } restore{&callDepth_};
    FrameGuard frame(this, overload.script);
    Frame& callee = frames_.back();
    callee.scopeStarts.push_back(0);
    const auto& parameters = overload.definition->parameters;
    for (size_t i = 0; i < parameters.size(); ++i) callee.variables.emplace_back(parameters[i].name, arguments[i]);
    Value last;
    const Flow flow = execBlock(*overload.definition->children[0], &last, false);
    if (flow == Flow::Return) return std::move(returned_);
    if (flow != Flow::Normal) fault(at, "'break' or 'continue' outside a loop in " + overload.name);
    return last;
}

Value Interpreter::callNative(const Overload& overload, std::vector<Value>& arguments, const SyntaxNode* at) {
    const NativeFunction& native = *overload.native;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (native.parameters[i].kind == NativeParameter::Kind::Host && !native.parameters[i].nullable &&
            !arguments[i].hostPointer()) {
            fault(at, "null " + arguments[i].typeName() + " passed to " + overload.name);
        }
    }
    Value result;
    struct CallMark {
        const SyntaxNode** slot;
        const SyntaxNode* saved;
        ~CallMark() { *slot = saved; }
    } mark{&nativeCall_, nativeCall_};
    nativeCall_ = at;
    try {
        result = native.invoke(arguments);
    } catch (const ScriptThrow& thrown) {
        throw ThrownValue{thrown.value, current_ ? current_->source : "", at ? at->line : 0};
    } catch (const ThrownValue&) {
        throw;
    } catch (const LimitReached&) {
        throw;
    } catch (const std::exception& error) {
        fault(at, overload.name + ": " + error.what());
    } catch (...) {
        fault(at, overload.name + ": unknown error");
    }
    if (result.kind() == Value::Kind::String) {
        if (result.text().size() > limits_.maxStringBytes) fault(at, overload.name + " returned a string over the limit");
        chargeBytes(result.text().size(), at);
        if (!budget_.liveRoomFor(result.text().size())) limitReached(at, budget_.message(Budget::Overrun::Live));
        result.chargeTo(budget_.live());
    }
    return result;
}

}  // namespace script
