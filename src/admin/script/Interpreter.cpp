#include "admin/script/Interpreter.h"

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

// The engine's file and module loaders: refused, since a server's script must not load files or code
// from this machine. Each is an ordinary overload of its name, so a script may define its own `use`.
const char* const kRefusedFunctions[] = {"use", "load_module", "eval_file"};

const char* const kPlainTypes[] = {"bool",   "string", "Function", "Vector", "Map",       "Pair",     "Object",
                                   "Range",  "Type_Info", "Dynamic_Object", "exception", "runtime_error",
                                   "eval_error", "arithmetic_error", "out_of_range", "logic_error", "length_error"};

// A literal makes a new container that nothing else holds: stored as it is, without a copy.
bool isFresh(const SyntaxNode& node) {
    return node.kind == NodeKind::VectorLiteral || node.kind == NodeKind::MapLiteral || node.kind == NodeKind::RangeLiteral;
}

bool isPlainType(const std::string& type) {
    return NumberType::named(type) ||
           std::any_of(std::begin(kPlainTypes), std::end(kPlainTypes), [&](const char* t) { return type == t; });
}

// The classes of errors, each with its base: a catch of a base class catches the derived ones too.
struct ErrorClass {
    const char* name;
    const char* base;
};
const ErrorClass kErrorClasses[] = {{"runtime_error", "exception"},     {"logic_error", "exception"},
                                    {"eval_error", "runtime_error"},    {"arithmetic_error", "runtime_error"},
                                    {"out_of_range", "logic_error"},    {"length_error", "logic_error"}};

bool errorIs(const char* errorClass, const std::string& wanted) {
    for (const char* at = errorClass; at && *at;) {
        if (wanted == at) return true;
        const char* base = nullptr;
        for (const ErrorClass& known : kErrorClasses) {
            if (std::string(known.name) == at) base = known.base;
        }
        at = base;
    }
    return wanted == "exception";
}

// The class an error of a host function is seen as.
const char* errorClassOf(const std::exception& error) {
    if (dynamic_cast<const std::domain_error*>(&error)) return "arithmetic_error";
    if (dynamic_cast<const std::out_of_range*>(&error)) return "out_of_range";
    if (dynamic_cast<const std::length_error*>(&error)) return "length_error";
    return "eval_error";
}

// Copies of at least this many bytes check the clock before they are made.
constexpr size_t kLargeCopy = 64u << 10;

std::string plural(size_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

[[noreturn]] void rethrowAsScriptError() {
    try {
        throw;
    } catch (const ThrownValue& thrown) {
        const std::string message =
            thrown.value.kind() == Value::Kind::Error
                ? thrown.value.text()
                : "uncaught thrown value: " + ValueText::of(thrown.value, 200);
        throw ScriptError(message, thrown.source, thrown.line);
    } catch (const LimitReached& limit) {
        throw ScriptError(limit.message, limit.source, limit.line);
    }
}
}  // namespace

// Marks one entry from the host; the outermost entry starts the budget.
class Interpreter::EntryGuard {
public:
    explicit EntryGuard(Interpreter* in) : in_(in), savedCurrent_(in->current_), savedFrames_(in->frames_.size()) {
        if (in_->entryDepth_++ == 0) {
            in_->callDepth_ = 0;
            in_->budget_.start(static_cast<const char*>(__builtin_frame_address(0)));
        }
    }
    ~EntryGuard() {
        if (--in_->entryDepth_ == 0) in_->flushOutput();
        in_->current_ = savedCurrent_;
        in_->frames_.resize(savedFrames_);
    }

private:
    Interpreter* in_;
    std::shared_ptr<const ParsedScript> savedCurrent_;
    size_t savedFrames_;
};

// A scope for its lifetime (when `active`): the variables declared in it go when it ends.
class Interpreter::ScopeGuard {
public:
    explicit ScopeGuard(Interpreter* in, bool active = true) : in_(active ? in : nullptr) {
        if (!in_) return;
        Frame& frame = in_->frames_.back();
        frame.scopeStarts.push_back(frame.variables.size());
    }
    ~ScopeGuard() {
        if (!in_) return;
        Frame& frame = in_->frames_.back();
        frame.variables.erase(frame.variables.begin() + long(frame.scopeStarts.back()), frame.variables.end());
        frame.scopeStarts.pop_back();
    }

private:
    Interpreter* in_;
};

class Interpreter::FrameGuard {
public:
    FrameGuard(Interpreter* in, std::shared_ptr<const ParsedScript> script, bool topLevel = false)
        : in_(in), saved_(in->current_), unwinding_(std::uncaught_exceptions()) {
        in_->frames_.emplace_back();
        in_->frames_.back().topLevel = topLevel;
        in_->current_ = std::move(script);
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

// Counts one nested call for its lifetime; past the limit the evaluation ends.
class Interpreter::DepthGuard {
public:
    DepthGuard(Interpreter* in, const SyntaxNode* at) : in_(in) {
        if (in_->limits_.maxCallDepth > 0 && in_->callDepth_ >= in_->limits_.maxCallDepth) {
            in_->limitReached(at, "call depth limit of " + std::to_string(in_->limits_.maxCallDepth) + " reached");
        }
        ++in_->callDepth_;
    }
    ~DepthGuard() { --in_->callDepth_; }

private:
    Interpreter* in_;
};

Interpreter::Interpreter(const ScriptLimits& limits) : limits_(limits), budget_(limits) {
    print_ = [](const std::string& line) { std::cout << line << std::endl; };
    globals_.emplace("_", Variable("_", Value::placeholder()));
    StandardLibrary::install(*this);
    addNative("throw", binding::make(std::function<void(Value)>([this](const Value& v) {
                                         budget_.chargeQuietly(Budget::kThrowSteps);
                                         throw ScriptThrow{v};
                                     }),
                                     types_));
    for (const char* refused : kRefusedFunctions) {
        const std::string name = refused;
        addNative(name, binding::make(std::function<void(Value)>([name](const Value&) {
                                          throw std::invalid_argument("'" + name + "' is not available: a script cannot load files or modules");
                                      }),
                                      types_));
    }
}

Interpreter::~Interpreter() {
    // Aggregates may hold each other in a cycle; emptying them all lets every one go.
    for (auto& weak : aggregates_) {
        if (auto aggregate = weak.lock()) aggregate->clear();
    }
    // So may lambdas and the variables they captured.
    for (auto& weak : cells_) {
        if (auto cell = weak.lock()) *cell = Value();
    }
    globals_.clear();
    topLevel_.clear();
    functions_.clear();
}

void Interpreter::addNative(const std::string& name, std::shared_ptr<const NativeFunction> native) {
    auto overload = std::make_shared<Overload>();
    overload->name = name;
    overload->arity = native->parameters.size();
    overload->native = std::move(native);
    functions_[name].push_back(std::move(overload));
}

// ---- errors and the budget --------------------------------------------------------------------------------

void Interpreter::fault(const SyntaxNode* at, const std::string& message, const char* errorClass) const {
    const_cast<Budget&>(budget_).chargeQuietly(Budget::kThrowSteps);
    throw ThrownValue{Value::ofError(message, errorClass), current_ ? current_->source : "", at ? at->line : 0};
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

void Interpreter::chargeSteps(uint64_t count) {
    checkBudget(budget_.charge(count, static_cast<const char*>(__builtin_frame_address(0))), here());
}

void Interpreter::chargeOutput(size_t bytes) {
    if (entryDepth_ == 0) return;
    checkBudget(budget_.chargeOutput(bytes), here());
}

void Interpreter::excludeFromClock(std::chrono::steady_clock::duration waited) {
    if (entryDepth_ > 0) budget_.extendDeadline(waited);
}

Value Interpreter::checkedString(std::string text, const SyntaxNode* at) {
    if (text.size() > limits_.maxStringBytes) {
        fault(at, "string longer than the limit of " + std::to_string(limits_.maxStringBytes) + " bytes");
    }
    chargeBytes(text.size(), at);
    if (!budget_.liveRoomFor(text.capacity())) limitReached(at, budget_.message(Budget::Overrun::Live));
    Value value = Value::ofString(std::move(text));
    value.chargeTo(budget_.live());
    return value;
}

Value Interpreter::makeString(std::string text) { return checkedString(std::move(text), here()); }

Value Interpreter::registered(std::shared_ptr<Aggregate> aggregate, Value::Kind kind) {
    if (aggregates_.size() >= aggregatesPruneAt_) {
        aggregates_.erase(std::remove_if(aggregates_.begin(), aggregates_.end(),
                                         [](const std::weak_ptr<Aggregate>& w) { return w.expired(); }),
                          aggregates_.end());
        aggregatesPruneAt_ = std::max<size_t>(1024, aggregates_.size() * 2);
    }
    aggregates_.push_back(aggregate);
    aggregate->chargeTo(budget_.live());
    if (budget_.liveOver()) limitReached(here(), budget_.message(Budget::Overrun::Live));
    return Value::ofAggregate(kind, std::move(aggregate));
}

Value Interpreter::makeAggregate(Value::Kind kind) {
    auto aggregate = std::make_shared<Aggregate>();
    if (kind == Value::Kind::Pair) aggregate->items.resize(2);
    return registered(std::move(aggregate), kind);
}

void Interpreter::needRoom(size_t bytes) {
    if (!budget_.liveRoomFor(bytes)) limitReached(here(), budget_.message(Budget::Overrun::Live));
}

void Interpreter::changed(const Value& aggregate) { changedAt(aggregate, here()); }

void Interpreter::changedAt(const Value& aggregate, const SyntaxNode* at) {
    if (Aggregate* contents = aggregate.aggregate()) contents->account();
    if (budget_.liveOver()) limitReached(at, budget_.message(Budget::Overrun::Live));
    checkBudget(budget_.charge(1, static_cast<const char*>(__builtin_frame_address(0))), at);
}

Value Interpreter::stored(const Value& value) {
    // An object is copied too (its attributes as stored values hold them), as a declaration clones it.
    if (!value.isAggregate() || value.kind() == Value::Kind::Range) return value;
    const Aggregate& from = *value.aggregate();
    const size_t bytes = from.estimatedBytes();
    if (!budget_.liveRoomFor(bytes)) limitReached(here(), budget_.message(Budget::Overrun::Live));
    chargeSteps(from.items.size() / 8 + from.entries.size() / 2);
    auto copy = std::make_shared<Aggregate>();
    copy->items = from.items;
    for (const auto& entry : from.entries) copy->entry(entry.first) = entry.second;
    copy->className = from.className;
    copy->explicitAttributes = from.explicitAttributes;
    return registered(std::move(copy), value.kind());
}

std::string Interpreter::textOf(const Value& value, size_t limit) {
    // Text built piece by piece costs more than copied bytes: a step per 8 bytes.
    size_t charged = 0;
    ValueText::Custom custom;
    if (scriptToString_) custom = [this](const Value& v, std::string* text) { return scriptText(v, text); };
    std::string text = ValueText::of(value, std::min(limit, limits_.maxStringBytes), [&](size_t length) {
        chargeSteps((length - charged) / 8);
        charged = length;
    }, custom);
    chargeSteps((text.size() - charged) / 8);
    return text;
}

void Interpreter::write(const std::string& text, bool endLine) {
    chargeOutput(text.size() + (endLine ? 1 : 0));
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        print_(pendingOutput_ + text.substr(start, end - start));
        pendingOutput_.clear();
        start = end + 1;
    }
    pendingOutput_.append(text, start, std::string::npos);
    if (endLine) {
        print_(pendingOutput_);
        pendingOutput_.clear();
    }
}

void Interpreter::flushOutput() {
    if (pendingOutput_.empty()) return;
    print_(pendingOutput_);
    pendingOutput_.clear();
}

bool Interpreter::scriptText(const Value& value, std::string* text) {
    std::vector<Value> arguments{value};
    const Overload* chosen = scriptOverload("to_string", arguments);
    if (!chosen) return false;
    const SyntaxNode* call = here();
    const Value made = callScript(*chosen, arguments, call);
    nativeCall_ = call;
    *text = made.kind() == Value::Kind::String ? made.text() : ValueText::of(made, limits_.maxStringBytes);
    return true;
}

bool Interpreter::vectorsEqual(const Value& left, const Value& right) {
    // Item by item, nested vectors without recursion; a vector that holds itself ends at a bound.
    std::vector<std::pair<const Aggregate*, const Aggregate*>> pending{{left.aggregate(), right.aggregate()}};
    size_t compared = 0;
    while (!pending.empty()) {
        const auto [a, b] = pending.back();
        pending.pop_back();
        if (a->items.size() != b->items.size()) return false;
        chargeSteps(a->items.size() / 8 + 1);
        for (size_t i = 0; i < a->items.size(); ++i) {
            const Value& x = a->items[i];
            const Value& y = b->items[i];
            if (x.kind() == Value::Kind::Vector && y.kind() == Value::Kind::Vector) {
                if (x.aggregate() == y.aggregate()) continue;
                if (++compared > limits_.maxLiveBytes / sizeof(Value)) fault(here(), "vectors nested too deeply to compare");
                pending.emplace_back(x.aggregate(), y.aggregate());
            } else if (!Arithmetic::equal(x, y)) {
                return false;
            }
        }
    }
    return true;
}

bool Interpreter::hasType(const Value& value, const std::string& typeName) const { return matchType(typeName, value) >= 0; }

bool Interpreter::isTypeName(const std::string& name) const {
    return isPlainType(name) || classes_.count(name) || types_.findByName(name) || name == "null";
}

bool Interpreter::callable(const Value& function, std::vector<Value> arguments) {
    if (function.kind() != Value::Kind::Function) return false;
    for (const auto& overload : function.functions()->overloads()) {
        if (overload->arity != arguments.size()) continue;
        if (overload->native) {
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
    overload->arity = size_t(std::count_if(bound.begin(), bound.end(), [](const Value& v) { return v.kind() == Value::Kind::Placeholder; }));
    // Held like a lambda: counted while it lives.
    const size_t bytes = sizeof(Overload) + sizeof(FunctionSet) + 64 + bound.size() * sizeof(Value);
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
    for (const Value& value : overload.bound) merged.push_back(value.kind() == Value::Kind::Placeholder ? arguments[next++] : value);
    DepthGuard depth(this, at);
    return callSet(*overload.boundFunction.functions(), merged, at);
}

Value Interpreter::functionOf(const std::string& name, std::shared_ptr<const Overload> overload) {
    return Value::ofFunction(std::make_shared<FunctionSet>(name, std::vector<std::shared_ptr<const Overload>>{std::move(overload)}));
}

std::vector<std::string> Interpreter::parameterTypes(const Overload& overload) const {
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
                    types.push_back(host && !host->name.empty() ? host->name : "Object");
                    break;
                }
            }
        }
        return types;
    }
    if (!overload.owner.empty() && !overload.constructor) types.push_back(overload.owner);
    for (const Parameter& parameter : overload.definition->parameters) {
        types.push_back(parameter.type.empty() ? "Object" : parameter.type);
    }
    return types;
}

std::vector<std::string> Interpreter::describeSystem() const {
    std::vector<std::string> lines{"Registered Types:"};
    size_t count = 0;
    const NumberType* numbers = NumberType::all(&count);
    for (size_t i = 0; i < count; ++i) lines.push_back(std::string("  ") + numbers[i].name);
    for (const char* plain : kPlainTypes) lines.push_back(std::string("  ") + plain);
    for (const auto& type : types_.names()) lines.push_back("  " + type);
    for (const auto& entry : classes_) lines.push_back("  " + entry.first);
    lines.push_back("");
    lines.push_back("Functions:");
    std::vector<std::string> names;
    for (const auto& entry : functions_) names.push_back(entry.first);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        for (const auto& overload : functions_.at(name)) {
            const std::vector<std::string> types = parameterTypes(*overload);
            const bool symbol = !std::isalpha(static_cast<unsigned char>(name[0])) && name[0] != '_';
            std::string line = "  " + types[0] + " " + (symbol ? "`" + name + "`" : name) + "(";
            for (size_t i = 1; i < types.size(); ++i) line += (i > 1 ? ", " : "") + types[i];
            lines.push_back(line + ")");
        }
    }
    return lines;
}

// ---- entries from the host --------------------------------------------------------------------------------

Value Interpreter::evalText(std::string_view text, const std::string& source) {
    if (text.size() > limits_.maxScriptBytes) {
        throw ScriptError("script text over " + std::to_string(limits_.maxScriptBytes) + " bytes", source, 0);
    }
    // The text is read inside the evaluation's budget: its steps, its bytes and its time count.
    EntryGuard entry(this);
    std::shared_ptr<const ParsedScript> parsed;
    {
        ParseMeter meter(&budget_);
        parsed = Parser::parse(text, source, meter);
    }
    return evalParsed(parsed);
}

std::shared_ptr<const ParsedScript> Interpreter::parse(std::string_view text, const ScriptLimits& limits,
                                                       const std::string& source) {
    if (text.size() > limits.maxScriptBytes) {
        throw ScriptError("script text over " + std::to_string(limits.maxScriptBytes) + " bytes", source, 0);
    }
    ParseMeter meter(limits);
    return Parser::parse(text, source, meter);
}

Value Interpreter::evalParsed(const std::shared_ptr<const ParsedScript>& parsed) {
    if (!parsed || !parsed->root) throw ScriptError("no parsed script to evaluate", "", 0);
    EntryGuard entry(this);
    try {
        FrameGuard frame(this, parsed, true);
        Value last;
        const Flow flow = execBlock(*parsed->root, &last, false);
        if (flow == Flow::Return) return std::move(returned_);
        return last;
    } catch (const ThrownValue&) {
        rethrowAsScriptError();
    } catch (const LimitReached&) {
        rethrowAsScriptError();
    }
}

Value Interpreter::evalNested(const std::string& text) {
    if (text.size() > limits_.maxScriptBytes) fault(here(), "text over " + std::to_string(limits_.maxScriptBytes) + " bytes");
    std::shared_ptr<const ParsedScript> parsed;
    try {
        ParseMeter meter(&budget_);
        parsed = Parser::parse(text, "__EVAL__", meter);
    } catch (const ParseLimitError& limit) {
        limitReached(here(), limit.message());
    } catch (const ScriptError& error) {
        fault(here(), error.what());
    }
    const SyntaxNode* call = here();
    EntryGuard entry(this);
    FrameGuard frame(this, parsed, true);
    Value last;
    const Flow flow = execBlock(*parsed->root, &last, false);
    nativeCall_ = call;
    if (flow == Flow::Return) return std::move(returned_);
    return last;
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

Value Interpreter::callValue(const Value& function, std::vector<Value> arguments) {
    if (function.kind() != Value::Kind::Function) {
        fault(here(), Arithmetic::withArticle(function.typeName()) + " is not a function");
    }
    const SyntaxNode* call = here();
    Value result = callSet(*function.functions(), arguments, call);
    nativeCall_ = call;
    return result;
}

// ---- statements -----------------------------------------------------------------------------------------

Interpreter::Flow Interpreter::execBlock(const SyntaxNode& node, Value* last, bool ownScope) {
    ScopeGuard scope(this, ownScope);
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
        case NodeKind::If:
            if (condition(*node.children[0])) return exec(*node.children[1], last);
            if (node.children[2]) return exec(*node.children[2], last);
            return execStatement(node, last);
        case NodeKind::While: return execLoop(node.children[0].get(), nullptr, *node.children[1], last);
        case NodeKind::RangedFor: return execRangedFor(node, last);
        case NodeKind::Switch: return execSwitch(node, last);
        case NodeKind::Break: return Flow::Break;
        case NodeKind::Continue: return Flow::Continue;
        case NodeKind::Try: return execTry(node, last);
        default: return execStatement(node, last);
    }
}

Interpreter::Flow Interpreter::execStatement(const SyntaxNode& node, Value* last) {
    *last = Value();  // lets go of the last statement's value first, so a string it shares can grow in place
    switch (node.kind) {
        case NodeKind::Def: define(node); return Flow::Normal;
        case NodeKind::Class: defineClass(node); return Flow::Normal;
        case NodeKind::Attr: addAttribute(node.owner, node.text, node); return Flow::Normal;
        case NodeKind::If: return Flow::Normal;  // no branch taken
        case NodeKind::For: {
            ScopeGuard scope(this);
            if (node.children[0]) eval(*node.children[0]);
            return execLoop(node.children[1].get(), node.children[2].get(), *node.children[3], last);
        }
        case NodeKind::Return:
            returned_ = node.children[0] ? eval(*node.children[0]) : Value();
            return Flow::Return;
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

Interpreter::Flow Interpreter::execRangedFor(const SyntaxNode& node, Value* last) {
    *last = Value();
    const Value range = eval(*node.children[0]);
    const SyntaxNode& body = *node.children[1];
    auto runBody = [&](Value item) {
        ScopeGuard scope(this);
        frames_.back().variables.emplace_back(node.text, std::move(item));
        Value ignored;
        return exec(body, &ignored);
    };
    if (range.kind() == Value::Kind::Vector || range.kind() == Value::Kind::Range) {
        // By index, so a body that changes the vector cannot run past its end.
        for (size_t i = range.kind() == Value::Kind::Range ? range.aggregate()->first : 0; i < range.aggregate()->items.size(); ++i) {
            const Flow flow = runBody(range.aggregate()->items[i]);
            if (flow == Flow::Break) break;
            if (flow == Flow::Return) return flow;
        }
        return Flow::Normal;
    }
    if (range.kind() == Value::Kind::Map) {
        std::vector<std::string> keys;
        chargeBytes(range.aggregate()->entries.size() * 64, &node);
        for (const auto& entry : range.aggregate()->entries) keys.push_back(entry.first);
        for (const std::string& key : keys) {
            auto found = range.aggregate()->entries.find(key);
            if (found == range.aggregate()->entries.end()) continue;
            Value pair = makeAggregate(Value::Kind::Pair);
            pair.aggregate()->items[0] = checkedString(key, &node);
            pair.aggregate()->items[1] = found->second;
            const Flow flow = runBody(std::move(pair));
            if (flow == Flow::Break) break;
            if (flow == Flow::Return) return flow;
        }
        return Flow::Normal;
    }
    if (range.kind() == Value::Kind::String) {
        for (size_t i = 0; i < range.text().size(); ++i) {
            const Flow flow = runBody(Value::ofChar(range.text()[i]));
            if (flow == Flow::Break) break;
            if (flow == Flow::Return) return flow;
        }
        return Flow::Normal;
    }
    fault(&node, "cannot loop over " + Arithmetic::withArticle(range.typeName()));
}

Interpreter::Flow Interpreter::execSwitch(const SyntaxNode& node, Value* last) {
    *last = Value();
    const Value value = eval(*node.children[0]);
    size_t start = node.children.size();
    for (size_t i = 1; i < node.children.size() && start == node.children.size(); ++i) {
        const SyntaxNode& entry = *node.children[i];
        if (entry.kind == NodeKind::Case && Arithmetic::equal(value, eval(*entry.children[0]))) start = i;
    }
    for (size_t i = 1; i < node.children.size() && start == node.children.size(); ++i) {
        if (node.children[i]->kind == NodeKind::Default) start = i;
    }
    for (size_t i = start; i < node.children.size(); ++i) {
        const SyntaxNode& entry = *node.children[i];
        const SyntaxNode& block = *entry.children[entry.kind == NodeKind::Case ? 1 : 0];
        const Flow flow = exec(block, last);
        if (flow == Flow::Break) return Flow::Normal;
        if (flow != Flow::Normal) return flow;
    }
    return Flow::Normal;
}

Interpreter::Flow Interpreter::execTry(const SyntaxNode& node, Value* last) {
    const SyntaxNode* finally =
        node.children.back()->kind == NodeKind::Finally ? node.children.back()->children[0].get() : nullptr;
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
        bool handled = false;
        try {
            for (size_t i = 1; i < node.children.size() && !handled; ++i) {
                if (node.children[i]->kind != NodeKind::Catch) continue;
                flow = execHandler(*node.children[i], thrown.value, &handled, last);
            }
        } catch (const ThrownValue&) {
            runFinally(Flow::Normal);
            throw;
        }
        if (!handled) {
            const Flow after = runFinally(Flow::Normal);
            if (after != Flow::Normal) return after;
            throw;
        }
    }
    return runFinally(flow);
}

Interpreter::Flow Interpreter::execHandler(const SyntaxNode& node, const Value& caught, bool* handled, Value* last) {
    if (!node.parameters.empty() && !node.parameters[0].type.empty() && !hasType(caught, node.parameters[0].type)) {
        return Flow::Normal;
    }
    ScopeGuard scope(this);
    if (!node.text.empty()) frames_.back().variables.emplace_back(node.text, caught);
    if (node.children[0] && !condition(*node.children[0])) return Flow::Normal;
    *handled = true;
    return exec(*node.children[1], last);
}

void Interpreter::checkParameterTypes(const SyntaxNode& node) {
    for (const Parameter& parameter : node.parameters) {
        if (parameter.type.empty() || isPlainType(parameter.type) || classes_.count(parameter.type)) continue;
        if (!types_.findByName(parameter.type)) {
            fault(&node, "unknown type '" + parameter.type + "' in the definition of " + node.text);
        }
    }
}

void Interpreter::define(const SyntaxNode& node) {
    checkParameterTypes(node);
    auto overload = std::make_shared<Overload>();
    overload->definition = &node;
    overload->script = current_;  // the function keeps the text it came from alive
    overload->owner = node.owner;
    overload->constructor = !node.owner.empty() && node.owner == node.text;
    overload->name = node.text;
    overload->arity = node.parameters.size() + (node.owner.empty() || overload->constructor ? 0 : 1);
    const Op op = operatorNamed(node.text);
    if (op != Op::None && operatorText(op) == node.text) scriptOperators_[size_t(op)] = true;
    if (node.text == "to_string") scriptToString_ = true;
    // A method of a type that is not a class (string, int, a host type) extends that type.
    if (!node.owner.empty() && !isPlainType(node.owner) && !types_.findByName(node.owner)) classes_[node.owner];
    auto& overloads = functions_[node.text];
    auto sameSignature = [&](const std::shared_ptr<const Overload>& existing) {
        if (!existing->script || existing->arity != overload->arity || existing->owner != overload->owner) return false;
        if (existing->guard() || overload->guard()) return false;
        const auto& a = existing->definition->parameters;
        const auto& b = node.parameters;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i].type != b[i].type) return false;
        }
        return true;
    };
    for (auto& existing : overloads) {
        if (sameSignature(existing)) {
            existing = overload;
            return;
        }
    }
    // Script functions come before host functions of the same name, so they win a tie.
    auto firstNative = std::find_if(overloads.begin(), overloads.end(), [](const auto& o) { return o->native != nullptr; });
    overloads.insert(firstNative, overload);
}

void Interpreter::defineClass(const SyntaxNode& node) {
    classes_[node.text];
    for (const auto& member : node.children) {
        if (member->kind == NodeKind::Attr) {
            addAttribute(node.text, member->text, *member);
        } else {
            step(*member);
            define(*member);
        }
    }
}

void Interpreter::addAttribute(const std::string& owner, const std::string& name, const SyntaxNode& at) {
    auto& attributes = classes_[owner].attributes;
    if (std::find(attributes.begin(), attributes.end(), name) == attributes.end()) attributes.push_back(name);
}

bool Interpreter::condition(const SyntaxNode& node) {
    const Value value = eval(node);
    if (value.kind() != Value::Kind::Bool) {
        fault(&node, "condition is " + Arithmetic::withArticle(value.typeName()) + ", not a bool");
    }
    return value.asBool();
}

// ---- names ------------------------------------------------------------------------------------------------

Interpreter::Variable* Interpreter::findSlot(const std::string& name) {
    // A function sees its own names and the globals; a script's own frame also its top-level names.
    if (!frames_.empty()) {
        auto& variables = frames_.back().variables;
        for (auto variable = variables.rbegin(); variable != variables.rend(); ++variable) {
            if (variable->name == name) return &*variable;
        }
        if (frames_.back().topLevel) {
            auto top = topLevel_.find(name);
            if (top != topLevel_.end()) return &top->second;
        }
    }
    auto it = globals_.find(name);
    return it == globals_.end() ? nullptr : &it->second;
}

Value* Interpreter::findVariable(const std::string& name) {
    Variable* variable = findSlot(name);
    return variable ? &variable->get() : nullptr;
}

void Interpreter::declare(const std::string& name, Value value, const SyntaxNode& at) {
    if (frames_.empty() || frames_.back().scopeStarts.empty()) {
        auto& names = !frames_.empty() && frames_.back().topLevel ? topLevel_ : globals_;
        if (names.count(name)) fault(&at, "variable '" + name + "' is already declared in this scope");
        names.emplace(name, Variable(name, std::move(value)));
        return;
    }
    Frame& frame = frames_.back();
    for (size_t i = frame.scopeStarts.back(); i < frame.variables.size(); ++i) {
        if (frame.variables[i].name == name) fault(&at, "variable '" + name + "' is already declared in this scope");
    }
    frame.variables.emplace_back(name, std::move(value));
}

void Interpreter::bindReference(const SyntaxNode& at, const std::string& name, const SyntaxNode& source) {
    // `var name := other` (or var &name = other): name is the variable `other`: a change through either is
    // seen through both.
    Variable* target = findSlot(source.text);
    if (!target) fault(&source, "undefined name '" + source.text + "'");
    std::shared_ptr<Value> cell = cellOf(target);
    if (frames_.empty() || frames_.back().scopeStarts.empty()) {
        auto& names = !frames_.empty() && frames_.back().topLevel ? topLevel_ : globals_;
        if (names.count(name)) fault(&at, "variable '" + name + "' is already declared in this scope");
        names.emplace(name, Variable(name, std::move(cell)));
        return;
    }
    Frame& frame = frames_.back();
    for (size_t i = frame.scopeStarts.back(); i < frame.variables.size(); ++i) {
        if (frame.variables[i].name == name) fault(&at, "variable '" + name + "' is already declared in this scope");
    }
    frame.variables.emplace_back(name, std::move(cell));
}

std::shared_ptr<Value> Interpreter::cellOf(Variable* variable) {
    if (variable->cell) return variable->cell;
    if (cells_.size() >= cellsPruneAt_) {
        cells_.erase(std::remove_if(cells_.begin(), cells_.end(), [](const std::weak_ptr<Value>& w) { return w.expired(); }),
                     cells_.end());
        cellsPruneAt_ = std::max<size_t>(1024, cells_.size() * 2);
    }
    variable->cell = std::make_shared<Value>(std::move(variable->value));
    variable->value = Value();
    cells_.push_back(variable->cell);
    return variable->cell;
}

std::shared_ptr<const FunctionSet> Interpreter::functionSet(const std::string& name) const {
    auto it = functions_.find(name);
    if (it == functions_.end() || it->second.empty()) return nullptr;
    return std::make_shared<FunctionSet>(name, it->second);
}

// ---- expressions ----------------------------------------------------------------------------------------

Value Interpreter::eval(const SyntaxNode& node) {
    step(node);
    switch (node.kind) {
        case NodeKind::Literal:
            if (node.literal.kind() == Value::Kind::String) chargeBytes(node.literal.text().size(), &node);
            return node.literal;
        case NodeKind::Interpolation: return evalInterpolation(node);
        case NodeKind::Name: return evalName(node);
        case NodeKind::VarDecl:
        case NodeKind::GlobalDecl: return evalDeclaration(node);
        case NodeKind::VectorLiteral: return evalVector(node);
        case NodeKind::MapLiteral: return evalMap(node);
        case NodeKind::RangeLiteral: return evalRange(node);
        case NodeKind::Lambda: return evalLambda(node);
        case NodeKind::Assign: return assign(node);
        case NodeKind::PreIncrement: return increment(node, 1, false);
        case NodeKind::PreDecrement: return increment(node, -1, false);
        case NodeKind::PostIncrement: return increment(node, 1, true);
        case NodeKind::PostDecrement: return increment(node, -1, true);
        case NodeKind::Unary: return evalUnary(node);
        case NodeKind::Ternary:
            return condition(*node.children[0]) ? eval(*node.children[1]) : eval(*node.children[2]);
        case NodeKind::And:
        case NodeKind::Or: return Value::ofBool(evalLogic(node));
        case NodeKind::Binary: return evalBinary(node);
        case NodeKind::Call: return evalCall(node);
        case NodeKind::MethodCall: return evalMethodCall(node);
        case NodeKind::Member: return evalMember(node);
        case NodeKind::Index: return evalIndex(node);
        default: return evalStatement(node);
    }
}

// The cases of eval() and exec() are functions of their own, so that the frame each level of a script's
// nesting adds to the native stack stays small.
Value Interpreter::evalUnary(const SyntaxNode& node) {
    const Value operand = eval(*node.children[0]);
    if (scriptOperators_[size_t(node.op)] && !operand.isNumber()) {
        std::vector<Value> operands{operand};
        if (const Overload* chosen = scriptOperator(node.op, operands)) return callScript(*chosen, operands, &node);
    }
    if (!Arithmetic::appliesUnary(node.op, operand)) {
        fault(&node, node.op == Op::Not ? "'!' needs a bool, not " + Arithmetic::withArticle(operand.typeName())
                                        : "cannot apply '" + node.text + "' to " + Arithmetic::withArticle(operand.typeName()));
    }
    return Arithmetic::unary(node.op, operand);
}

bool Interpreter::evalLogic(const SyntaxNode& node) {
    const bool left = condition(*node.children[0]);
    if (node.kind == NodeKind::And ? !left : left) return left;
    return condition(*node.children[1]);
}

Value Interpreter::evalBinary(const SyntaxNode& node) {
    const Value left = eval(*node.children[0]);
    const Value right = eval(*node.children[1]);
    return binary(node, node.op, left, right);
}

Value Interpreter::evalStatement(const SyntaxNode& node) {
    Value last;
    if (exec(node, &last) != Flow::Normal) fault(&node, "'break', 'continue' or 'return' where no value can stop");
    return last;
}

Value Interpreter::evalName(const SyntaxNode& node) {
    if (Value* variable = findVariable(node.text)) return *variable;
    if (auto set = functionSet(node.text)) return Value::ofFunction(std::move(set));
    fault(&node, "undefined name '" + node.text + "'");
}

Value Interpreter::evalDeclaration(const SyntaxNode& node) {
    if (node.kind == NodeKind::VarDecl && node.reference && node.children[0] && node.children[0]->kind == NodeKind::Name) {
        bindReference(node, node.text, *node.children[0]);
        return *findVariable(node.text);
    }
    Value value;
    if (node.children[0]) value = node.reference || isFresh(*node.children[0]) ? eval(*node.children[0]) : stored(eval(*node.children[0]));
    if (node.kind == NodeKind::GlobalDecl) {
        auto it = globals_.find(node.text);
        if (it != globals_.end()) it->second.get() = value;
        else globals_.emplace(node.text, Variable(node.text, value));
    } else {
        declare(node.text, value, node);
    }
    return value;
}

Value Interpreter::evalInterpolation(const SyntaxNode& node) {
    std::string text;
    for (const auto& piece : node.children) {
        const Value value = eval(*piece);
        const std::string part = value.kind() == Value::Kind::String ? value.text() : textOf(value);
        if (text.size() + part.size() > limits_.maxStringBytes) {
            fault(&node, "string longer than the limit of " + std::to_string(limits_.maxStringBytes) + " bytes");
        }
        text += part;
    }
    return checkedString(std::move(text), &node);
}

Value Interpreter::evalVector(const SyntaxNode& node) {
    Value vector = makeAggregate(Value::Kind::Vector);
    for (const auto& child : node.children) {
        Value item = stored(eval(*child));
        if (!budget_.liveRoomFor(vector.aggregate()->growthBytes())) limitReached(&node, budget_.message(Budget::Overrun::Live));
        vector.aggregate()->items.push_back(std::move(item));
        changedAt(vector, &node);
    }
    return vector;
}

Value Interpreter::evalMap(const SyntaxNode& node) {
    Value map = makeAggregate(Value::Kind::Map);
    for (size_t i = 0; i + 1 < node.children.size(); i += 2) {
        const Value key = eval(*node.children[i]);
        if (key.kind() != Value::Kind::String) fault(node.children[i].get(), "a map key must be a string, not " + Arithmetic::withArticle(key.typeName()));
        Value value = stored(eval(*node.children[i + 1]));
        map.aggregate()->entry(key.text()) = std::move(value);
        changedAt(map, &node);
    }
    return map;
}

Value Interpreter::evalRange(const SyntaxNode& node) {
    const Value from = eval(*node.children[0]);
    const Value to = eval(*node.children[1]);
    if (!from.isIntegral() || !to.isIntegral()) fault(&node, "a range needs two integers");
    const NumberType& type = NumberType::of(from.kind());
    // Both ends as the first one's type; an unsigned end past the signed range counts as the largest.
    const auto endOf = [&](const Value& v) {
        if (!NumberType::of(v.kind()).isSigned && v.asSizeT() > uint64_t(INT64_MAX)) return INT64_MAX;
        return int64_t(v.asSizeT());
    };
    const int64_t first = endOf(from);
    const int64_t last = endOf(to);
    Value vector = makeAggregate(Value::Kind::Vector);
    if (last < first) return vector;
    const uint64_t span = uint64_t(last) - uint64_t(first);  // no overflow: the ends are ordered
    const uint64_t count = span + 1;
    if (span >= limits_.maxLiveBytes / sizeof(Value) || !budget_.liveRoomFor(count * sizeof(Value))) {
        limitReached(&node, budget_.message(Budget::Overrun::Live));
    }
    chargeBytes(count * 8, &node);
    auto& items = vector.aggregate()->items;
    items.reserve(count);
    for (uint64_t i = 0; i < count; ++i) items.push_back(type.integer(uint64_t(first) + i));
    changedAt(vector, &node);
    return vector;
}

Value Interpreter::evalLambda(const SyntaxNode& node) {
    auto overload = std::make_shared<Overload>();
    overload->name = "lambda";
    overload->arity = node.parameters.size();
    overload->definition = &node;
    overload->script = current_;
    for (const std::string& name : node.captures) {
        Variable* captured = findSlot(name);
        if (!captured) fault(&node, "cannot capture '" + name + "': no such variable");
        overload->captures.emplace_back(name, cellOf(captured));
    }
    // A lambda holds memory like a container: counted while it lives.
    const size_t bytes = sizeof(Overload) + sizeof(FunctionSet) + 64 + node.captures.size() * (sizeof(Value) + 32);
    if (!budget_.liveRoomFor(bytes)) limitReached(&node, budget_.message(Budget::Overrun::Live));
    overload->live = budget_.live();
    overload->charged = bytes;
    overload->live->add(bytes);
    return Value::ofFunction(std::make_shared<FunctionSet>("lambda", std::vector<std::shared_ptr<const Overload>>{overload}));
}

size_t Interpreter::indexOf(const SyntaxNode& at, const Value& index, size_t size) {
    int64_t position = -1;
    if (!index.isIntegral()) fault(&at, "an index must be an integer, not " + Arithmetic::withArticle(index.typeName()));
    if (NumberType::of(index.kind()).isSigned) position = int64_t(index.asSizeT());
    else position = index.asSizeT() > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(index.asSizeT());
    if (position < 0 || uint64_t(position) >= size) {
        fault(&at, "index " + std::to_string(position) + " out of range (size " + std::to_string(size) + ")");
    }
    return size_t(position);
}

Value Interpreter::evalIndex(const SyntaxNode& node) {
    const Value container = eval(*node.children[0]);
    const Value index = eval(*node.children[1]);
    if (container.kind() == Value::Kind::String) {
        return Value::ofChar(container.text()[indexOf(node, index, container.text().size())]);
    }
    if (container.kind() == Value::Kind::Vector) {
        return container.aggregate()->items[indexOf(node, index, container.aggregate()->items.size())];
    }
    if (container.kind() == Value::Kind::Map) {
        if (index.kind() != Value::Kind::String) fault(&node, "a map key must be a string, not " + Arithmetic::withArticle(index.typeName()));
        auto found = container.aggregate()->entries.find(index.text());
        if (found != container.aggregate()->entries.end()) return found->second;
        // As a map's [] does in the language: a missing key is added, holding an undefined value.
        if (index.text().size() > limits_.maxStringBytes || !budget_.liveRoomFor(index.text().size())) {
            limitReached(&node, budget_.message(Budget::Overrun::Live));
        }
        container.aggregate()->entry(index.text());
        changedAt(container, &node);
        return Value();
    }
    if (container.kind() == Value::Kind::Object && index.kind() == Value::Kind::String) return attributeOf(node, container, index.text());
    fault(&node, "cannot index " + Arithmetic::withArticle(container.typeName()));
}

Value Interpreter::attributeOf(const SyntaxNode& at, const Value& object, const std::string& name) {
    auto found = object.aggregate()->entries.find(name);
    if (found != object.aggregate()->entries.end()) return found->second;
    fault(&at, "no attribute '" + name + "' in " + object.typeName());
}

Value Interpreter::evalMember(const SyntaxNode& node) {
    const Value object = eval(*node.children[0]);
    if (object.kind() == Value::Kind::Object) {
        auto found = object.aggregate()->entries.find(node.text);
        if (found != object.aggregate()->entries.end()) return found->second;
    }
    if (object.kind() == Value::Kind::Pair && (node.text == "first" || node.text == "second")) {
        return object.aggregate()->items[node.text == "first" ? 0 : 1];
    }
    return memberByCall(node, object);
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
    if (set) {
        std::vector<Value> arguments{object};
        return callSet(*set, arguments, &node);
    }
    if (object.kind() == Value::Kind::Object) fault(&node, "no attribute '" + node.text + "' in " + object.typeName());
    fault(&node, Arithmetic::withArticle(object.typeName()) + " has no attribute '" + node.text + "'");
}

Value Interpreter::methodMissing(const SyntaxNode& at, std::vector<Value> arguments) {
    // method_missing(object, name) gives an attribute (called, when the call had arguments, with them and
    // the object as `this`); method_missing(object, name, arguments) answers the call itself.
    const std::shared_ptr<const FunctionSet> missing = functionSet("method_missing");
    const Value object = arguments[0];
    std::vector<Value> rest(arguments.begin() + 1, arguments.end());
    const bool attributeOnly = std::all_of(missing->overloads().begin(), missing->overloads().end(),
                                           [](const auto& o) { return o->arity == 2; });
    if (attributeOnly) {
        std::vector<Value> asked{object, checkedString(at.text, &at)};
        const Value got = callSet(*missing, asked, &at);
        if (rest.empty() && at.kind == NodeKind::Member) return got;
        if (got.kind() != Value::Kind::Function) fault(&at, "method_missing gave " + Arithmetic::withArticle(got.typeName()) + " for '" + at.text + "', not a function");
        CallExtras extras;
        extras.self = &object;
        return callSet(*got.functions(), rest, &at, extras);
    }
    needRoom(rest.size() * sizeof(Value));
    Value list = makeAggregate(Value::Kind::Vector);
    list.aggregate()->items = std::move(rest);
    changedAt(list, &at);
    std::vector<Value> asked{object, checkedString(at.text, &at), list};
    return callSet(*missing, asked, &at);
}

Value* Interpreter::lvalueOf(const SyntaxNode& node, Value* holder) {
    if (node.kind == NodeKind::Name) return findVariable(node.text);
    if (node.kind == NodeKind::Index || node.kind == NodeKind::Member) return slot(node, holder);
    return nullptr;
}

Value* Interpreter::containerSlot(const SyntaxNode& container, Value* holder) {
    if (Value* place = lvalueOf(container, holder)) return place;
    *holder = eval(container);
    return holder;
}

Value* Interpreter::element(const SyntaxNode& target, Value* container, const Value& index, Value* holder) {
    if (container->kind() == Value::Kind::Vector) {
        *holder = *container;
        return &holder->aggregate()->items[indexOf(target, index, holder->aggregate()->items.size())];
    }
    if (container->kind() == Value::Kind::Map) {
        *holder = *container;
        if (index.kind() != Value::Kind::String) fault(&target, "a map key must be a string, not " + Arithmetic::withArticle(index.typeName()));
        if (index.text().size() > limits_.maxStringBytes || !budget_.liveRoomFor(index.text().size())) {
            limitReached(&target, budget_.message(Budget::Overrun::Live));
        }
        Value* entry = &holder->aggregate()->entry(index.text());
        changedAt(*holder, &target);
        return entry;
    }
    if (container->kind() == Value::Kind::Object && index.kind() == Value::Kind::String) {
        // o["name"] is the attribute name.
        *holder = *container;
        Aggregate& object = *holder->aggregate();
        if (object.explicitAttributes && !object.entries.count(index.text())) {
            fault(&target, "'" + index.text() + "' is not an attribute of " + object.className + ", which takes no new ones (set_explicit)");
        }
        if (index.text().size() > limits_.maxStringBytes || !budget_.liveRoomFor(index.text().size())) {
            limitReached(&target, budget_.message(Budget::Overrun::Live));
        }
        Value* attribute = &object.entry(index.text());
        changedAt(*holder, &target);
        return attribute;
    }
    if (container->kind() == Value::Kind::String) fault(&target, "a character of a string is changed only with '='");
    fault(&target, "cannot assign to an element of " + Arithmetic::withArticle(container->typeName()));
}

Value* Interpreter::slot(const SyntaxNode& target, Value* holder) {
    switch (target.kind) {
        case NodeKind::Name: {
            Value* variable = findVariable(target.text);
            if (!variable) fault(&target, "assignment to undeclared variable '" + target.text + "'");
            return variable;
        }
        case NodeKind::Index: {
            const Value index = eval(*target.children[1]);
            return element(target, containerSlot(*target.children[0], holder), index, holder);
        }
        case NodeKind::Member: {
            *holder = eval(*target.children[0]);
            if (holder->kind() == Value::Kind::Object) {
                Aggregate& object = *holder->aggregate();
                if (object.explicitAttributes && !object.entries.count(target.text)) {
                    fault(&target, "'" + target.text + "' is not an attribute of " + object.className +
                                       ", which takes no new ones (set_explicit)");
                }
                Value* attribute = &object.entry(target.text);
                changedAt(*holder, &target);
                return attribute;
            }
            if (holder->kind() == Value::Kind::Pair && (target.text == "first" || target.text == "second")) {
                return &holder->aggregate()->items[target.text == "first" ? 0 : 1];
            }
            fault(&target, Arithmetic::withArticle(holder->typeName()) + " has no attribute '" + target.text + "'");
        }
        default: fault(&target, "only a variable, an element or an attribute can be assigned to");
    }
}

Value Interpreter::assign(const SyntaxNode& node) {
    const SyntaxNode& targetNode = *node.children[0];
    if (node.op == Op::Reference && targetNode.kind == NodeKind::Name && node.children[1]->kind == NodeKind::Name) {
        // name := other: from now on name is the variable other.
        step(*node.children[1]);
        Variable* target = findSlot(targetNode.text);
        if (!target) fault(&targetNode, "assignment to undeclared variable '" + targetNode.text + "'");
        Variable* source = findSlot(node.children[1]->text);
        if (!source) fault(node.children[1].get(), "undefined name '" + node.children[1]->text + "'");
        if (target != source) {
            target->cell = cellOf(source);
            target->value = Value();
        }
        return target->get();
    }
    Value value = eval(*node.children[1]);
    if (!node.reference && !isFresh(*node.children[1])) value = stored(value);
    Value holder;
    if (targetNode.kind == NodeKind::Index) {
        // A character of a string is written in place; the string's other holders keep their copy.
        const Value index = eval(*targetNode.children[1]);
        Value* container = containerSlot(*targetNode.children[0], &holder);
        if (container->kind() == Value::Kind::String && node.op == Op::Assign) {
            return assignCharacter(targetNode, *container, index, value);
        }
        return assignTo(node, element(targetNode, container, index, &holder), value);
    }
    return assignTo(node, slot(targetNode, &holder), value);
}

Value Interpreter::assignTo(const SyntaxNode& node, Value* target, const Value& value) {
    if (node.op == Op::Assign || node.op == Op::Reference) {
        const Value::Kind kind = target->kind();
        const bool container = kind == Value::Kind::Vector || kind == Value::Kind::Map || kind == Value::Kind::Pair;
        if (node.op == Op::Assign && container && value.kind() == kind && target->aggregate() != value.aggregate()) {
            // '=' on a container writes into it, as the language's containers assign: whoever shares it
            // (a caller's argument, a ':=' name) sees the new contents. `value` is a copy of its own.
            target->aggregate()->takeContents(*value.aggregate());
            value.aggregate()->account();
            changedAt(*target, &node);
            return *target;
        }
        *target = value;
    } else if (node.op == Op::Add && appendInPlace(node, target, value)) {
        return *target;
    } else {
        // The target is found once (its index expression runs once). A script-defined operator may run
        // only when the target is a variable: an element could move while script code runs.
        const Value current = *target;
        *target = binary(node, node.op, current, value, node.children[0]->kind == NodeKind::Name);
    }
    return *target;
}

Value Interpreter::assignCharacter(const SyntaxNode& at, Value& container, const Value& index, const Value& value) {
    if (value.kind() != Value::Kind::Char) fault(&at, "a string's element takes a char, not " + Arithmetic::withArticle(value.typeName()));
    const size_t position = indexOf(at, index, container.text().size());
    std::string* text = container.mutableText();
    if (!text) {
        container = checkedString(container.text(), &at);
        text = container.mutableText();
    }
    (*text)[position] = value.asChar();
    return value;
}

bool Interpreter::appendInPlace(const SyntaxNode& at, Value* target, const Value& more) {
    if (target->kind() != Value::Kind::String || (more.kind() != Value::Kind::String && more.kind() != Value::Kind::Char)) return false;
    const size_t added = more.kind() == Value::Kind::String ? more.text().size() : 1;
    const size_t size = target->text().size() + added;
    if (size > limits_.maxStringBytes) {
        fault(&at, "string longer than the limit of " + std::to_string(limits_.maxStringBytes) + " bytes");
    }
    std::string* text = target->mutableText();
    if (!text) return false;  // shared: a new string is made, as for any '+'
    if (size > text->capacity()) {
        // Grows to twice its size (within the string limit), so that appending costs in proportion to
        // what is added; the copy into the larger buffer is charged before it is made.
        const size_t grown = std::max(size, std::min(text->capacity() * 2, limits_.maxStringBytes));
        const size_t wanted = budget_.liveRoomFor(grown - text->capacity()) ? grown : size;
        chargeBytes(text->size(), &at);
        const size_t growth = wanted - text->capacity();
        const auto started = makingCopy(at, growth);
        text->reserve(wanted);
        madeCopy(growth, started);
        target->recount();
    }
    chargeBytes(added, &at);
    if (more.kind() == Value::Kind::String) text->append(more.text());
    else text->push_back(more.asChar());
    return true;
}

Value Interpreter::increment(const SyntaxNode& node, int delta, bool postfix) {
    Value holder;
    Value* target = slot(*node.children[0], &holder);
    const Value before = *target;
    if (!before.isNumber()) {
        fault(&node, std::string(delta > 0 ? "++" : "--") + " needs a number, not " + Arithmetic::withArticle(before.typeName()));
    }
    // The variable keeps its type: a char stays a char, a float a float.
    const Value after = NumberType::of(before.kind()).convert(Arithmetic::binary(delta > 0 ? Op::Add : Op::Subtract, before, Value::ofInt(1)));
    *target = after;
    return postfix ? before : after;
}

Value Interpreter::binary(const SyntaxNode& at, Op op, const Value& left, const Value& right, bool scriptOperators) {
    // Numbers and strings are the language's own: their operators are not looked up. For other values
    // an operator the script defined for them comes first, then the built-in ones.
    const bool plain = (left.isNumber() && right.isNumber()) ||
                       (left.kind() == Value::Kind::String && (right.kind() == Value::Kind::String || right.kind() == Value::Kind::Char));
    if (!plain && scriptOperators && scriptOperators_[size_t(op)]) {
        std::vector<Value> operands{left, right};
        if (const Overload* chosen = scriptOperator(op, operands)) return callScript(*chosen, operands, &at);
    }
    if (op == Op::Add && left.kind() == Value::Kind::String &&
        (right.kind() == Value::Kind::String || right.kind() == Value::Kind::Char)) {
        return concatenated(at, left, right);
    }
    if ((op == Op::Equal || op == Op::NotEqual) && left.kind() == Value::Kind::Vector && right.kind() == Value::Kind::Vector) {
        return Value::ofBool(vectorsEqual(left, right) == (op == Op::Equal));
    }
    if (!Arithmetic::applies(op, left, right)) {
        fault(&at, std::string("cannot apply '") + operatorText(op) + "' to " + left.typeName() + " and " + right.typeName());
    }
    if (left.kind() == Value::Kind::String && right.kind() == Value::Kind::String) {
        chargeBytes(std::min(left.text().size(), right.text().size()), &at);
    }
    try {
        return Arithmetic::binary(op, left, right);
    } catch (const std::domain_error& error) {
        fault(&at, error.what(), "arithmetic_error");
    }
}

Value Interpreter::concatenated(const SyntaxNode& at, const Value& left, const Value& right) {
    // The new string's size is checked against every limit before a byte of it is made.
    const size_t size = left.text().size() + (right.kind() == Value::Kind::String ? right.text().size() : 1);
    if (size > limits_.maxStringBytes) {
        fault(&at, "string longer than the limit of " + std::to_string(limits_.maxStringBytes) + " bytes");
    }
    const auto started = makingCopy(at, size);
    std::string text;
    text.reserve(size);
    text += left.text();
    if (right.kind() == Value::Kind::String) text += right.text();
    else text += right.asChar();
    madeCopy(size, started);
    Value made = Value::ofString(std::move(text));
    made.chargeTo(budget_.live());
    return made;
}

const Overload* Interpreter::scriptOperator(Op op, std::vector<Value>& operands) {
    return scriptOverload(operatorText(op), operands);
}

const Overload* Interpreter::scriptOverload(const std::string& name, std::vector<Value>& arguments) {
    auto it = functions_.find(name);
    if (it == functions_.end()) return nullptr;
    std::vector<std::pair<const Overload*, int>> candidates;
    for (const auto& overload : it->second) {
        if (!overload->definition || overload->constructor || overload->guardOnly || overload->arity != arguments.size()) continue;
        const int cost = matchScript(*overload, arguments);
        if (cost >= 0) candidates.emplace_back(overload.get(), cost);
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second < b.second;
        return (a.first->guard() != nullptr) > (b.first->guard() != nullptr);
    });
    for (const auto& candidate : candidates) {
        if (!candidate.first->guard() || guardPasses(*candidate.first, arguments)) return candidate.first;
    }
    return nullptr;
}

std::chrono::steady_clock::time_point Interpreter::makingCopy(const SyntaxNode& at, size_t bytes) {
    // Charged before the copy is made; a large one first asks the clock whether, at the pace copies have
    // gone so far, it would end past the time limit, so that no single copy carries an evaluation past
    // its limits.
    if (!budget_.liveRoomFor(bytes)) limitReached(&at, budget_.message(Budget::Overrun::Live));
    chargeBytes(bytes, &at);
    if (bytes < kLargeCopy) return {};
    checkBudget(budget_.beforeCopy(bytes), &at);
    return std::chrono::steady_clock::now();
}

void Interpreter::madeCopy(size_t bytes, std::chrono::steady_clock::time_point started) {
    if (bytes >= kLargeCopy) budget_.afterCopy(bytes, started);
}

// ---- calls ------------------------------------------------------------------------------------------------

Value Interpreter::evalCall(const SyntaxNode& node) {
    const SyntaxNode& callee = *node.children[0];
    std::shared_ptr<const FunctionSet> set;
    if (callee.kind == NodeKind::Name) {
        Value done;
        if (callByName(node, &set, &done)) return done;
    } else {
        set = functionOfValue(node, eval(callee));
    }
    std::vector<Value> arguments;
    std::vector<std::shared_ptr<Value>> cells;
    evaluateArguments(node, 1, &arguments, &cells);
    CallExtras extras;
    extras.cells = &cells;
    return callSet(*set, arguments, &node, extras);
}

void Interpreter::evaluateArguments(const SyntaxNode& node, size_t first, std::vector<Value>* arguments,
                                    std::vector<std::shared_ptr<Value>>* cells) {
    arguments->reserve(node.children.size() - first);
    for (size_t i = first; i < node.children.size(); ++i) {
        const SyntaxNode& argument = *node.children[i];
        if (cells && argument.kind == NodeKind::Name) {
            // A variable given as an argument is passed itself, so that the callee's '=' reaches it.
            if (Variable* variable = findSlot(argument.text)) {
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
    if (Value* variable = findVariable(callee.text)) {
        if (variable->kind() != Value::Kind::Function) fault(&node, "'" + callee.text + "' is not a function");
        *set = variable->functions();
        return false;
    }
    if (node.children.size() >= 2) {
        std::vector<const SyntaxNode*> rest;
        for (size_t i = 2; i < node.children.size(); ++i) rest.push_back(node.children[i].get());
        if (mutateString(node, callee.text, *node.children[1], rest, done)) return true;
    }
    *set = functionSet(callee.text);
    if (*set) return false;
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
    if (!(pushBack || (name == "clear" && rest.empty())) || object.kind != NodeKind::Name || findVariable(name)) return false;
    const Value* held = findVariable(object.text);
    if (!held || held->kind() != Value::Kind::String) return false;
    const Value more = pushBack ? eval(*rest[0]) : Value();
    Value* target = findVariable(object.text);  // found again: the argument may have changed the variable
    if (!target || target->kind() != Value::Kind::String) {
        std::vector<Value> arguments{target ? *target : Value()};
        if (pushBack) arguments.push_back(more);
        *result = callSet(*functionSet(name), arguments, &call);
        return true;
    }
    if (pushBack) {
        if (more.kind() != Value::Kind::Char) fault(&call, "push_back: a string takes a char, not " + Arithmetic::withArticle(more.typeName()));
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
    evaluateArguments(node, 0, &arguments, &cells);
    Value self;
    std::shared_ptr<const FunctionSet> set = methodOf(node, &arguments, &cells, &self);
    if (!set) return methodMissing(node, std::move(arguments));
    CallExtras extras;
    extras.cells = &cells;
    if (self.kind() != Value::Kind::Null) extras.self = &self;
    return callSet(*set, arguments, &node, extras);
}

bool Interpreter::mutatesString(const SyntaxNode& node, Value* done) {
    std::vector<const SyntaxNode*> rest;
    for (size_t i = 1; i < node.children.size(); ++i) rest.push_back(node.children[i].get());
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
            arguments->erase(arguments->begin());
            cells->erase(cells->begin());
            return set;
        }
    }
    if (Value* variable = findVariable(node.text); variable && variable->kind() == Value::Kind::Function) {
        return variable->functions();
    }
    std::shared_ptr<const FunctionSet> set = functionSet(node.text);
    if (!set && !functions_.count("method_missing")) fault(&node, "undefined function '" + node.text + "'");
    return set;  // null: method_missing answers
}

int Interpreter::matchType(const std::string& type, const Value& argument) const {
    if (type.empty()) return 0;
    const Value::Kind kind = argument.kind();
    if (type == "Object") return kind == Value::Kind::Object ? 1 : -1;
    if (kind == Value::Kind::Host) {
        void* pointer = argument.hostPointer();
        const HostType* wanted = types_.findByName(type);
        return wanted ? HostTypeRegistry::convert(argument.hostType(), wanted, &pointer) : -1;
    }
    if (argument.typeName() == type) return 0;
    if (kind == Value::Kind::Error) return errorIs(argument.errorClass(), type) ? 1 : -1;
    if (argument.isNumber()) {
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
        if (matchType(overload.owner, arguments[0]) != 0) return -1;
        first = 1;
    }
    for (size_t i = 0; i < parameters.size(); ++i) {
        // An untyped parameter takes anything, but a typed one that fits is the better match.
        const int distance = matchType(parameters[i].type, arguments[first + i]);
        if (distance < 0) return -1;
        cost += parameters[i].type.empty() ? 1 : distance;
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
            case NativeParameter::Kind::Int: {
                if (kind == Value::Kind::Int) break;
                if (!argument.isIntegral()) return -1;
                // Another integer type passes when its value fits an int.
                const bool isSigned = NumberType::of(kind).isSigned;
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
                argument = Value::ofDouble(realOf(argument));
                cost += 2;
                break;
            case NativeParameter::Kind::SizeT:
                if (kind == Value::Kind::SizeT) break;
                if (!argument.isIntegral()) return -1;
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
        if (overload.native) {
            *converted = std::move(candidate.arguments);
            return &overload;
        }
        if (overload.guard() && !overload.guardOnly && !guardPasses(overload, arguments)) {
            guardsFailed = true;
            continue;
        }
        return &overload;
    }
    noMatch(set, arguments, arityFound, guardsFailed, at);
}

void Interpreter::noMatch(const FunctionSet& set, const std::vector<Value>& arguments, bool arityFound,
                          bool guardsFailed, const SyntaxNode* at) {
    if (!arityFound) fault(at, "no function '" + set.name() + "' takes " + plural(arguments.size(), "argument"));
    std::string types;
    for (const Value& argument : arguments) types += (types.empty() ? "" : ", ") + argument.typeName();
    if (guardsFailed) fault(at, "no guard of function '" + set.name() + "' passes for (" + types + ")");
    fault(at, "no function '" + set.name() + "' takes (" + types + ")");
}

void Interpreter::bindParameters(const Overload& overload, std::vector<Value>& arguments, const Value& object,
                                 const CallExtras& extras) {
    Frame& callee = frames_.back();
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

bool Interpreter::guardPasses(const Overload& overload, std::vector<Value>& arguments) {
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
    if (overload.guardOnly) return Value::ofBool(condition(*overload.guard()));
    // The body is a scope of its own, so that it may declare a name its parameters have.
    const Flow flow = execBlock(*overload.definition->children[0], &last, true);
    if (flow == Flow::Return) return std::move(returned_);
    return last;
}

Value Interpreter::newObject(const std::string& className) {
    Value object = makeAggregate(Value::Kind::Object);
    object.aggregate()->className = className;
    for (const std::string& attribute : classes_[className].attributes) object.aggregate()->entry(attribute);
    changed(object);
    return object;
}

Value Interpreter::construct(const std::string& className, std::vector<Value>& arguments, const SyntaxNode* at) {
    auto it = functions_.find(className);
    const Overload* constructor = nullptr;
    bool anyConstructor = false;
    if (it != functions_.end()) {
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
        if (!anyConstructor && arguments.empty()) return newObject(className);
        fault(at, "no constructor of " + className + " takes " + plural(arguments.size(), "argument"));
    }
    DepthGuard depth(this, at);
    Value object = newObject(className);
    FrameGuard frame(this, constructor->script);
    bindParameters(*constructor, arguments, object);
    Value last;
    execBlock(*constructor->definition->children[0], &last, false);
    return object;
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
        if (result.text().size() > limits_.maxStringBytes) fault(at, overload.name + " returned a string over the limit");
        chargeBytes(result.text().size(), at);
        if (!budget_.liveRoomFor(result.text().size())) limitReached(at, budget_.message(Budget::Overrun::Live));
        result.chargeTo(budget_.live());
    }
    return result;
}

}  // namespace script
