#include "admin/script/Interpreter.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "admin/script/Arithmetic.h"
#include "admin/script/NativeBinding.h"
#include "admin/script/Parser.h"
#include "admin/script/ScriptError.h"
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

// Functions a script of a server must not have: they would load files or code from this machine.
const char* const kRefusedFunctions[] = {"use", "load_module", "eval_file"};

const char* const kPlainTypes[] = {"int",    "double", "bool", "char", "string", "size_t", "Function",
                                   "exception", "Vector", "Map", "Pair", "Object"};

bool isPlainType(const std::string& type) {
    return std::any_of(std::begin(kPlainTypes), std::end(kPlainTypes), [&](const char* t) { return type == t; });
}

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

Interpreter::Interpreter(const ScriptLimits& limits) : limits_(limits), budget_(limits) {
    print_ = [](const std::string& line) { std::cout << line << std::endl; };
    StandardLibrary::install(*this);
    addNative("throw", binding::make(std::function<void(Value)>([this](const Value& v) {
                                         budget_.chargeQuietly(Budget::kThrowSteps);
                                         throw ScriptThrow{v};
                                     }),
                                     types_));
}

Interpreter::~Interpreter() {
    // Aggregates may hold each other in a cycle; emptying them all lets every one go.
    for (auto& weak : aggregates_) {
        if (auto aggregate = weak.lock()) aggregate->clear();
    }
    globals_.clear();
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
    if (!value.isAggregate() || value.kind() == Value::Kind::Object) return value;
    const Aggregate& from = *value.aggregate();
    const size_t bytes = from.estimatedBytes();
    if (!budget_.liveRoomFor(bytes)) limitReached(here(), budget_.message(Budget::Overrun::Live));
    chargeSteps(from.items.size() / 8 + from.entries.size() / 2);
    auto copy = std::make_shared<Aggregate>();
    copy->items = from.items;
    for (const auto& entry : from.entries) copy->entry(entry.first) = entry.second;
    copy->className = from.className;
    return registered(std::move(copy), value.kind());
}

std::string Interpreter::textOf(const Value& value, size_t limit) {
    // Text built piece by piece costs more than copied bytes: a step per 8 bytes.
    size_t charged = 0;
    std::string text = ValueText::of(value, std::min(limit, limits_.maxStringBytes), [&](size_t length) {
        chargeSteps((length - charged) / 8);
        charged = length;
    });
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

bool Interpreter::hasType(const Value& value, const std::string& typeName) const { return matchType(typeName, value) >= 0; }

// ---- entries from the host --------------------------------------------------------------------------------

Value Interpreter::evalText(std::string_view text, const std::string& source) {
    return evalParsed(parse(text, limits_, source));
}

std::shared_ptr<const ParsedScript> Interpreter::parse(std::string_view text, const ScriptLimits& limits,
                                                       const std::string& source) {
    if (text.size() > limits.maxScriptBytes) {
        throw ScriptError("script text over " + std::to_string(limits.maxScriptBytes) + " bytes", source, 0);
    }
    return Parser::parse(text, source);
}

Value Interpreter::evalParsed(const std::shared_ptr<const ParsedScript>& parsed) {
    if (!parsed || !parsed->root) throw ScriptError("no parsed script to evaluate", "", 0);
    EntryGuard entry(this);
    try {
        FrameGuard frame(this, parsed);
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
    chargeSteps(text.size() / 16);
    std::shared_ptr<const ParsedScript> parsed;
    try {
        parsed = Parser::parse(text, "__EVAL__");
    } catch (const ScriptError& error) {
        fault(here(), error.what());
    }
    const SyntaxNode* call = here();
    EntryGuard entry(this);
    FrameGuard frame(this, parsed);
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
        case NodeKind::Class:
            defineClass(node);
            *last = Value();
            return Flow::Normal;
        case NodeKind::Attr:
            addAttribute(node.owner, node.text, node);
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
        case NodeKind::RangedFor: return execRangedFor(node, last);
        case NodeKind::Switch: return execSwitch(node, last);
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
    if (range.kind() == Value::Kind::Vector) {
        // By index, so a body that changes the vector cannot run past its end.
        for (size_t i = 0; i < range.aggregate()->items.size(); ++i) {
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
    if (!node.owner.empty()) classes_[node.owner];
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
        return;
    }
    Frame& frame = frames_.back();
    for (size_t i = frame.scopeStarts.back(); i < frame.variables.size(); ++i) {
        if (frame.variables[i].first == name) {
            frame.variables[i].second = std::move(value);
            return;
        }
    }
    frame.variables.emplace_back(name, std::move(value));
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
        case NodeKind::Unary: {
            const Value operand = eval(*node.children[0]);
            try {
                return Arithmetic::unary(node.text, operand);
            } catch (const std::exception& error) {
                fault(&node, error.what());
            }
        }
        case NodeKind::Ternary:
            return condition(*node.children[0]) ? eval(*node.children[1]) : eval(*node.children[2]);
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
        case NodeKind::Member: return evalMember(node);
        case NodeKind::Index: return evalIndex(node);
        default: {
            Value last;
            const Flow flow = exec(node, &last);
            if (flow != Flow::Normal) fault(&node, "'break', 'continue' or 'return' where no value can stop");
            return last;
        }
    }
}

Value Interpreter::evalName(const SyntaxNode& node) {
    if (Value* variable = findVariable(node.text)) return *variable;
    if (auto set = functionSet(node.text)) return Value::ofFunction(std::move(set));
    fault(&node, "undefined name '" + node.text + "'");
}

Value Interpreter::evalDeclaration(const SyntaxNode& node) {
    Value value;
    if (node.children[0]) value = node.reference ? eval(*node.children[0]) : stored(eval(*node.children[0]));
    if (node.kind == NodeKind::GlobalDecl) {
        globals_[node.text] = value;
    } else {
        declare(node.text, value);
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
    const bool integral = [](const Value& v) { return v.kind() == Value::Kind::Int || v.kind() == Value::Kind::SizeT; }(from);
    if (!integral || !(to.kind() == Value::Kind::Int || to.kind() == Value::Kind::SizeT)) {
        fault(&node, "a range needs two integers");
    }
    const int64_t first = from.kind() == Value::Kind::Int ? from.asInt() : int64_t(from.asSizeT());
    const int64_t last = to.kind() == Value::Kind::Int ? to.asInt() : int64_t(to.asSizeT());
    Value vector = makeAggregate(Value::Kind::Vector);
    if (last < first) return vector;
    const uint64_t count = uint64_t(last - first) + 1;
    if (count > limits_.maxLiveBytes / sizeof(Value) || !budget_.liveRoomFor(count * sizeof(Value))) {
        limitReached(&node, budget_.message(Budget::Overrun::Live));
    }
    chargeBytes(count * 8, &node);
    auto& items = vector.aggregate()->items;
    items.reserve(count);
    const bool sized = from.kind() == Value::Kind::SizeT;
    for (int64_t n = first; n <= last; ++n) items.push_back(sized ? Value::ofSizeT(uint64_t(n)) : Value::ofInt(int32_t(n)));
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
        Value* captured = findVariable(name);
        if (!captured) fault(&node, "cannot capture '" + name + "': no such variable");
        overload->captures.emplace_back(name, *captured);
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
    if (index.kind() == Value::Kind::Int) position = index.asInt();
    else if (index.kind() == Value::Kind::SizeT) position = index.asSizeT() > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(index.asSizeT());
    else fault(&at, "an index must be an integer, not " + Arithmetic::withArticle(index.typeName()));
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
        if (found == container.aggregate()->entries.end()) fault(&node, "no key \"" + index.text().substr(0, 80) + "\" in the map");
        return found->second;
    }
    fault(&node, "cannot index " + Arithmetic::withArticle(container.typeName()));
}

Value Interpreter::evalMember(const SyntaxNode& node) {
    const Value object = eval(*node.children[0]);
    if (object.kind() == Value::Kind::Object) {
        auto found = object.aggregate()->entries.find(node.text);
        if (found != object.aggregate()->entries.end()) return found->second;
        fault(&node, "no attribute '" + node.text + "' in " + object.typeName());
    }
    if (object.kind() == Value::Kind::Pair && (node.text == "first" || node.text == "second")) {
        return object.aggregate()->items[node.text == "first" ? 0 : 1];
    }
    fault(&node, Arithmetic::withArticle(object.typeName()) + " has no attribute '" + node.text + "'");
}

Value* Interpreter::slot(const SyntaxNode& target, Value* holder) {
    switch (target.kind) {
        case NodeKind::Name: {
            Value* variable = findVariable(target.text);
            if (!variable) fault(&target, "assignment to undeclared variable '" + target.text + "'");
            return variable;
        }
        case NodeKind::Index: {
            *holder = eval(*target.children[0]);
            const Value index = eval(*target.children[1]);
            if (holder->kind() == Value::Kind::Vector) {
                return &holder->aggregate()->items[indexOf(target, index, holder->aggregate()->items.size())];
            }
            if (holder->kind() == Value::Kind::Map) {
                if (index.kind() != Value::Kind::String) fault(&target, "a map key must be a string, not " + Arithmetic::withArticle(index.typeName()));
                if (index.text().size() > limits_.maxStringBytes || !budget_.liveRoomFor(index.text().size())) {
                    limitReached(&target, budget_.message(Budget::Overrun::Live));
                }
                Value* entry = &holder->aggregate()->entry(index.text());
                changedAt(*holder, &target);
                return entry;
            }
            fault(&target, "cannot assign to an element of " + Arithmetic::withArticle(holder->typeName()));
        }
        case NodeKind::Member: {
            *holder = eval(*target.children[0]);
            if (holder->kind() == Value::Kind::Object) {
                Value* attribute = &holder->aggregate()->entry(target.text);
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
    Value value = eval(*node.children[1]);
    if (!node.reference) value = stored(value);
    Value holder;
    Value* target = slot(*node.children[0], &holder);
    if (node.text == "=" || node.text == ":=") {
        *target = value;
    } else {
        // The target is found once (its index expression runs once); the operator runs no script code,
        // so the target stays where it is until it is written.
        const Value current = *target;
        *target = binary(node, node.text.substr(0, node.text.size() - 1), current, value);
    }
    return *target;
}

Value Interpreter::increment(const SyntaxNode& node, int delta, bool postfix) {
    Value holder;
    Value* target = slot(*node.children[0], &holder);
    const Value before = *target;
    if (!before.isNumber()) {
        fault(&node, std::string(delta > 0 ? "++" : "--") + " needs a number, not " + Arithmetic::withArticle(before.typeName()));
    }
    Value after = Arithmetic::binary(delta > 0 ? "+" : "-", before, Value::ofInt(1));
    if (before.kind() == Value::Kind::Char) after = Value::ofChar(char(after.asInt()));
    *target = after;
    return postfix ? before : after;
}

Value Interpreter::binary(const SyntaxNode& at, const std::string& op, const Value& left, const Value& right) {
    if (op == "+" && left.kind() == Value::Kind::String &&
        (right.kind() == Value::Kind::String || right.kind() == Value::Kind::Char)) {
        const size_t size = left.text().size() + (right.kind() == Value::Kind::String ? right.text().size() : 1);
        if (size > limits_.maxStringBytes) {
            fault(&at, "string longer than the limit of " + std::to_string(limits_.maxStringBytes) + " bytes");
        }
        if (!budget_.liveRoomFor(size)) limitReached(&at, budget_.message(Budget::Overrun::Live));
    }
    if (left.kind() == Value::Kind::String && right.kind() == Value::Kind::String && op != "+") {
        chargeBytes(std::min(left.text().size(), right.text().size()), &at);
    }
    Value result;
    try {
        result = Arithmetic::binary(op, left, right);
    } catch (const std::exception& error) {
        fault(&at, error.what());
    }
    if (result.kind() == Value::Kind::String) return checkedString(result.text(), &at);
    return result;
}

// ---- calls ------------------------------------------------------------------------------------------------

Value Interpreter::evalCall(const SyntaxNode& node) {
    const SyntaxNode& callee = *node.children[0];
    std::shared_ptr<const FunctionSet> set;
    std::vector<Value> arguments;
    auto evaluateArguments = [&] {
        arguments.reserve(node.children.size() - 1);
        for (size_t i = 1; i < node.children.size(); ++i) arguments.push_back(eval(*node.children[i]));
    };
    if (callee.kind == NodeKind::Name) {
        for (const char* name : kRefusedFunctions) {
            if (callee.text == name) {
                fault(&node, "'" + callee.text + "' is not available: a script cannot load files or modules");
            }
        }
        if (Value* variable = findVariable(callee.text)) {
            if (variable->kind() != Value::Kind::Function) fault(&node, "'" + callee.text + "' is not a function");
            set = variable->functions();
        } else {
            set = functionSet(callee.text);
            if (!set && classes_.count(callee.text)) {
                evaluateArguments();
                return construct(callee.text, arguments, &node);
            }
            if (!set) fault(&node, "undefined function '" + callee.text + "'");
        }
    } else {
        const Value value = eval(callee);
        if (value.kind() != Value::Kind::Function) fault(&node, Arithmetic::withArticle(value.typeName()) + " is not a function");
        set = value.functions();
    }
    evaluateArguments();
    return callSet(*set, arguments, &node);
}

Value Interpreter::evalMethodCall(const SyntaxNode& node) {
    std::vector<Value> arguments;
    arguments.reserve(node.children.size());
    for (const auto& child : node.children) arguments.push_back(eval(*child));
    const Value& object = arguments[0];
    if (object.kind() == Value::Kind::Object) {
        auto found = object.aggregate()->entries.find(node.text);
        if (found != object.aggregate()->entries.end() && found->second.kind() == Value::Kind::Function) {
            const Value function = found->second;
            arguments.erase(arguments.begin());
            return callSet(*function.functions(), arguments, &node);
        }
    }
    for (const char* name : kRefusedFunctions) {
        if (node.text == name) fault(&node, "'" + node.text + "' is not available: a script cannot load files or modules");
    }
    std::shared_ptr<const FunctionSet> set;
    if (Value* variable = findVariable(node.text); variable && variable->kind() == Value::Kind::Function) {
        set = variable->functions();
    } else {
        set = functionSet(node.text);
    }
    if (!set) fault(&node, "undefined function '" + node.text + "'");
    return callSet(*set, arguments, &node);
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
    return argument.typeName() == type ? 0 : -1;
}

int Interpreter::matchScript(const Overload& overload, const std::vector<Value>& arguments) const {
    const auto& parameters = overload.definition->parameters;
    size_t first = 0;
    int cost = 0;
    if (!overload.owner.empty() && !overload.constructor) {
        if (arguments[0].kind() != Value::Kind::Object || arguments[0].typeName() != overload.owner) return -1;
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
            case NativeParameter::Kind::Int:
                if (kind == Value::Kind::SizeT && argument.asSizeT() <= uint64_t(INT32_MAX)) {
                    argument = Value::ofInt(int32_t(argument.asSizeT()));
                    cost += 2;
                } else if (kind == Value::Kind::Char) {
                    argument = Value::ofInt(argument.asChar());
                    cost += 2;
                } else if (kind != Value::Kind::Int) {
                    return -1;
                }
                break;
            case NativeParameter::Kind::Double:
                if (kind == Value::Kind::Int) {
                    argument = Value::ofDouble(argument.asInt());
                    cost += 2;
                } else if (kind == Value::Kind::SizeT) {
                    argument = Value::ofDouble(double(argument.asSizeT()));
                    cost += 2;
                } else if (kind != Value::Kind::Double) {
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
    std::vector<Candidate> candidates;
    bool arityFound = false;
    for (const auto& overload : set.overloads()) {
        if (overload->arity != arguments.size()) continue;
        arityFound = true;
        if (overload->native) {
            std::vector<Value> converted = arguments;
            const int cost = matchNative(*overload->native, &converted);
            if (cost >= 0) candidates.push_back({overload.get(), cost, std::move(converted)});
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
        if (overload.native) return callNative(overload, candidate.arguments, at);
        if (overload.guard() && !guardPasses(overload, arguments)) {
            guardsFailed = true;
            continue;
        }
        if (overload.constructor) return construct(overload.owner, arguments, at);
        return callScript(overload, arguments, at);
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

void Interpreter::bindParameters(const Overload& overload, std::vector<Value>& arguments, const Value& object) {
    Frame& callee = frames_.back();
    callee.scopeStarts.push_back(0);
    for (const auto& capture : overload.captures) callee.variables.push_back(capture);
    size_t first = 0;
    if (overload.constructor) {
        callee.variables.emplace_back("this", object);
    } else if (!overload.owner.empty()) {
        callee.variables.emplace_back("this", arguments[0]);
        first = 1;
    }
    const auto& parameters = overload.definition->parameters;
    for (size_t i = 0; i < parameters.size(); ++i) callee.variables.emplace_back(parameters[i].name, arguments[first + i]);
}

bool Interpreter::guardPasses(const Overload& overload, std::vector<Value>& arguments) {
    FrameGuard frame(this, overload.script);
    bindParameters(overload, arguments, Value());
    return condition(*overload.guard());
}

// Counts one nested call for its lifetime; past the limit the evaluation ends.
class Interpreter::DepthGuard {
public:
    DepthGuard(Interpreter* in, const SyntaxNode* at) : in_(in) {
        if (in_->callDepth_ >= in_->limits_.maxCallDepth) {
            in_->limitReached(at, "call depth limit of " + std::to_string(in_->limits_.maxCallDepth) + " reached");
        }
        ++in_->callDepth_;
    }
    ~DepthGuard() { --in_->callDepth_; }

private:
    Interpreter* in_;
};

Value Interpreter::callScript(const Overload& overload, std::vector<Value>& arguments, const SyntaxNode* at) {
    DepthGuard depth(this, at);
    FrameGuard frame(this, overload.script);
    bindParameters(overload, arguments, Value());
    Value last;
    const Flow flow = execBlock(*overload.definition->children[0], &last, false);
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
        fault(at, message.compare(0, prefix.size(), prefix) == 0 ? message : overload.name + ": " + message);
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
