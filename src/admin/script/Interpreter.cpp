#include "admin/script/Interpreter.h"
#include "admin/script/InterpreterInternals.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "admin/script/Arithmetic.h"
#include "admin/script/BuiltInTypes.h"
#include "admin/script/NativeBinding.h"
#include "admin/script/NumberType.h"
#include "admin/script/ParseMeter.h"
#include "admin/script/Parser.h"
#include "admin/script/RangeView.h"
#include "admin/script/ScriptError.h"
#include "admin/script/StackBudget.h"
#include "admin/script/StandardLibrary.h"
#include "admin/script/ValueText.h"

namespace script {
using namespace internal;

namespace {
// Generations unique among every engine of the process.
uint64_t nextGeneration() {
    static std::atomic<uint64_t> generation{0};
    return ++generation;
}
}  // namespace

Interpreter::Interpreter(const ScriptLimits& limits)
    : account_(limits, place_), choice_(types_), calls_(*this), variablesGeneration_(nextGeneration()),
      functionsGeneration_(nextGeneration()) {
    print_ = [](const std::string& line) { std::cout << line << std::endl; };
    globals_.emplace("_", Variable("_", Value::placeholder()));
    StandardLibrary::install(*this);
    addNative("throw", binding::make(std::function<void(Value)>([this](const Value& v) {
                                         account_.budget().chargeQuietly(Budget::kThrowSteps);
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
    // The account empties what is left of the containers and captured variables when it goes, so that
    // values holding each other in a cycle go too.
    globals_.clear();
    topLevel_.clear();
    functions_.clear();
    account_.budget().live()->remove(keptBytes_);
}

void Interpreter::keep(size_t bytes, const SyntaxNode* at) {
    account_.needRoom(bytes, at);
    account_.budget().live()->add(bytes);
    keptBytes_ += bytes;
}

Interpreter::Variable& Interpreter::keepVariable(std::unordered_map<std::string, Variable>& names, const std::string& name,
                                                 Variable variable, const SyntaxNode* at) {
    // The map's node (its key and the variable, each with the name), its links and its bucket.
    const size_t heapName = name.size() >= sizeof(std::string) ? name.capacity() + 1 : 0;
    keep(sizeof(std::pair<const std::string, Variable>) + 4 * sizeof(void*) + 2 * heapName, at);
    variablesChanged();
    return names.emplace(name, std::move(variable)).first->second;
}

void Interpreter::addNative(const std::string& name, std::shared_ptr<const NativeFunction> native) {
    auto overload = std::make_shared<Overload>();
    overload->name = name;
    overload->arity = native->parameters.size();
    overload->native = std::move(native);
    functions_[name].push_back(std::move(overload));
    functionsChanged();
}


bool Interpreter::vectorsEqual(const Value& left, const Value& right) {
    // Item by item (a map's entries key by key, in order), nested containers without recursion; a
    // container that holds itself ends at a bound.
    std::vector<std::pair<const Aggregate*, const Aggregate*>> pending{{left.aggregate(), right.aggregate()}};
    size_t compared = 0;
    auto same = [&](const Value& x, const Value& y) {
        const bool containers = x.kind() == y.kind() && (x.kind() == Value::Kind::Vector || x.kind() == Value::Kind::Map);
        if (!containers) {
            chargeComparison(x, y);
            return Arithmetic::equal(x, y);
        }
        if (x.aggregate() == y.aggregate()) return true;
        if (++compared > limits().maxLiveBytes / sizeof(Value)) account_.fault(here(), "vectors nested too deeply to compare");
        pending.emplace_back(x.aggregate(), y.aggregate());
        return true;
    };
    while (!pending.empty()) {
        const auto [a, b] = pending.back();
        pending.pop_back();
        if (a->items.size() != b->items.size() || a->entries.size() != b->entries.size()) return false;
        chargeSteps((a->items.size() + a->entries.size()) / 8 + 1);
        for (size_t i = 0; i < a->items.size(); ++i) {
            if (!same(a->items[i], b->items[i])) return false;
        }
        for (auto x = a->entries.begin(), y = b->entries.begin(); x != a->entries.end(); ++x, ++y) {
            chargeSteps(x->first.size() / 64);  // the keys are compared byte by byte
            if (x->first != y->first || !same(x->second, y->second)) return false;
        }
    }
    return true;
}


bool Interpreter::objectsEqual(const Value& left, const Value& right) {
    const Aggregate& a = *left.aggregate();
    const Aggregate& b = *right.aggregate();
    if (&a == &b) return true;
    if (a.className != b.className || a.entries.size() != b.entries.size()) return false;
    chargeSteps(a.entries.size() / 8 + 1);  // measures the stack too: objects nested in objects recurse
    for (const auto& entry : a.entries) {
        auto other = b.entries.find(entry.first);
        if (other == b.entries.end()) return false;
        const Value& x = entry.second;
        const Value& y = other->second;
        bool same = false;
        if (x.kind() == Value::Kind::Object && y.kind() == Value::Kind::Object) same = objectsEqual(x, y);
        else if (isContainer(x) && x.kind() == y.kind()) same = vectorsEqual(x, y);
        else same = (chargeComparison(x, y), Arithmetic::equal(x, y));
        if (!same) return false;
    }
    return true;
}

Value Interpreter::cloned(const Value& object, const SyntaxNode* at) {
    const Aggregate& from = *object.aggregate();
    account_.needRoom(from.estimatedBytes(), at);
    account_.chargeSteps(1 + from.entries.size() / 2, at);  // measures the stack too: clones of clones recurse
    // The attributes as they are now: a script's clone() may change the object while it is cloned.
    const std::vector<std::pair<std::string, Value>> attributes(from.entries.begin(), from.entries.end());
    Value copy = account_.makeAggregate(Value::Kind::Object, at);
    copy.aggregate()->className = from.className;
    copy.aggregate()->explicitAttributes = from.explicitAttributes;
    for (const auto& attribute : attributes) copy.aggregate()->entry(attribute.first) = cloneOf(attribute.second, at);
    account_.changed(copy, at);
    return copy;
}

Value Interpreter::cloneOf(const Value& value, const SyntaxNode* at) {
    if (value.kind() == Value::Kind::Object) return cloned(value, at);
    return account_.copied(value, at);
}

bool Interpreter::isTypeName(const std::string& name) const {
    return builtin::isPlainType(name) || classes_.count(name) || types_.findByName(name) || name == "null";
}

std::vector<std::string> Interpreter::functionNames() const {
    std::vector<std::string> names;
    names.reserve(functions_.size());
    for (const auto& entry : functions_) names.push_back(entry.first);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::pair<std::string, Value>> Interpreter::visibleVariables() {
    std::vector<std::pair<std::string, Value>> seen;
    std::unordered_set<std::string> names;
    auto add = [&](const std::string& name, Variable& variable) {
        if (names.insert(name).second) seen.emplace_back(name, variable.get());
    };
    if (!frames_.empty()) {
        auto& variables = frames_.back().variables;
        for (auto variable = variables.rbegin(); variable != variables.rend(); ++variable) add(variable->name, *variable);
        if (frames_.back().topLevel) {
            for (auto& entry : topLevel_) add(entry.first, entry.second);
        }
    }
    for (auto& entry : globals_) {
        if (entry.first != "_") add(entry.first, entry.second);
    }
    chargeSteps(seen.size());
    return seen;
}

void Interpreter::setGlobal(const std::string& name, const Value& value, bool mustBeNew) {
    const bool isName = !name.empty() && (std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_') &&
                        std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
    if (!isName || name.size() > 256) account_.fault(here(), "'" + name.substr(0, 80) + "' is not a name");
    auto it = globals_.find(name);
    if (it != globals_.end()) {
        if (mustBeNew) account_.fault(here(), "a global named '" + name + "' exists already");
        it->second.get() = stored(value);
        return;
    }
    keepVariable(globals_, name, Variable(name, stored(value)), here());
}

std::vector<std::string> Interpreter::describeSystem() const {
    std::vector<std::string> lines{"Registered Types:"};
    size_t count = 0;
    const NumberType* numbers = NumberType::all(&count);
    for (size_t i = 0; i < count; ++i) lines.push_back(std::string("  ") + numbers[i].name);
    for (const char* plain : builtin::kPlainTypes) lines.push_back(std::string("  ") + plain);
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


Value Interpreter::evalText(std::string_view text, const std::string& source) {
    if (text.size() > limits().maxScriptBytes) {
        throw ScriptError("script text over " + std::to_string(limits().maxScriptBytes) + " bytes", source, 0);
    }
    // The text is read inside the evaluation's budget: its steps, its bytes and its time count.
    EntryGuard entry(this);
    std::shared_ptr<const ParsedScript> parsed;
    {
        ParseMeter meter(&account_.budget());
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
    if (text.size() > limits().maxScriptBytes) account_.fault(here(), "text over " + std::to_string(limits().maxScriptBytes) + " bytes");
    std::shared_ptr<const ParsedScript> parsed;
    try {
        ParseMeter meter(&account_.budget());
        parsed = Parser::parse(text, "__EVAL__", meter);
    } catch (const ParseLimitError& limit) {
        account_.limitReached(here(), limit.message());
    } catch (const ScriptError& error) {
        account_.fault(here(), error.what());
    }
    const SyntaxNode* call = here();
    EntryGuard entry(this);
    FrameGuard frame(this, parsed, true);
    Value last;
    const Flow flow = execBlock(*parsed->root, &last, false);
    place_.setHostCall(call);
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
        return calls_.callSet(*function.functions(), arguments, nullptr);
    } catch (const ThrownValue&) {
        rethrowAsScriptError();
    } catch (const LimitReached&) {
        rethrowAsScriptError();
    }
}

Interpreter::Flow Interpreter::execBlock(const SyntaxNode& node, Value* last, bool ownScope) {
    ScopeGuard scope(this, ownScope);
    for (const auto& statement : node.children) {
        const Flow flow = exec(*statement, last);
        if (flow != Flow::Normal) return flow;
    }
    return Flow::Normal;
}

Interpreter::Flow Interpreter::exec(const SyntaxNode& node, Value* last) {
    account_.step(node);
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
    if (range.kind() == Value::Kind::Range) {
        for (Value& item : RangeView::items(*this, *range.aggregate())) {
            const Flow flow = runBody(std::move(item));
            if (flow == Flow::Break) break;
            if (flow == Flow::Return) return flow;
        }
        return Flow::Normal;
    }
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
        account_.chargeBytes(range.aggregate()->entries.size() * 64, &node);
        for (const auto& entry : range.aggregate()->entries) keys.push_back(entry.first);
        for (const std::string& key : keys) {
            auto found = range.aggregate()->entries.find(key);
            if (found == range.aggregate()->entries.end()) continue;
            const Flow flow = runBody(RangeView::mapPair(*this, key, found->second));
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
    account_.fault(&node, "cannot loop over " + Arithmetic::withArticle(range.typeName()));
}

Interpreter::Flow Interpreter::execSwitch(const SyntaxNode& node, Value* last) {
    *last = Value();
    const Value value = eval(*node.children[0]);
    size_t start = node.children.size();
    for (size_t i = 1; i < node.children.size() && start == node.children.size(); ++i) {
        const SyntaxNode& entry = *node.children[i];
        if (entry.kind != NodeKind::Case) continue;
        const Value label = eval(*entry.children[0]);
        account_.chargeComparison(value, label, &entry);
        if (Arithmetic::equal(value, label)) start = i;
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

void Interpreter::define(const SyntaxNode& node) {
    auto overload = std::make_shared<Overload>();
    overload->definition = &node;
    overload->script = place_.script();  // the function keeps the text it came from alive
    overload->owner = node.owner;
    overload->constructor = !node.owner.empty() && node.owner == node.text;
    overload->name = node.text;
    overload->arity = node.parameters.size() + (node.owner.empty() || overload->constructor ? 0 : 1);
    const Op op = operatorNamed(node.text);
    if (op != Op::None && operatorText(op) == node.text) scriptOperators_[size_t(op)] = true;
    if (node.text == "to_string") scriptToString_ = true;
    if (node.text == "method_missing") scriptMissing_ = true;
    if (node.text == "[]") scriptIndex_ = true;
    if (node.text.size() >= 2 && node.text.back() == '=' && operatorNamed(node.text) != Op::None && !isComparison(operatorNamed(node.text))) {
        scriptCompounds_ = true;
    }
    // A method of a type that is not a class (string, int, a host type) extends that type.
    if (!node.owner.empty() && !builtin::isPlainType(node.owner) && !types_.findByName(node.owner)) keepClass(node.owner, node);
    // The definition keeps the text it came from (its whole tree) for as long as it lives.
    if (overload->script) account_.keepScript(*overload->script, &node);
    account_.chargeFunction(overload.get(), sizeof(Overload) + sizeof(std::shared_ptr<Overload>) + node.text.capacity(), &node);
    if (!functions_.count(node.text)) {
        using Entry = std::pair<const std::string, std::vector<std::shared_ptr<const Overload>>>;
        keep(sizeof(Entry) + node.text.capacity() + 4 * sizeof(void*), &node);
    }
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
    // A second definition with the same parameters and no guard replaces the first: a dialog's script may
    // redefine a callback inside a callback, and the next event calls the new one (the language refuses it).
    if (!overload->guard()) {
        account_.chargeSteps(overloads.size() / 8, &node);  // every definition of the name is looked at
        for (auto& existing : overloads) {
            if (sameSignature(existing)) {
                existing = overload;
                functionsChanged();
                return;
            }
        }
    }
    // Script functions come before host functions of the same name, so they win a tie; among them a
    // guarded one before the unguarded ones, as the language orders them (get_contained_functions). The
    // place is found from the end (guarded script functions, then the others, then host functions), so
    // that many guarded definitions of one name each cost only what comes after them.
    auto place = overloads.end();
    while (place != overloads.begin() && ((*(place - 1))->native || (overload->guard() && !(*(place - 1))->guard()))) --place;
    account_.chargeSteps(size_t(overloads.end() - place) / 8, &node);
    overloads.insert(place, overload);
    functionsChanged();
}

void Interpreter::defineClass(const SyntaxNode& node) {
    keepClass(node.text, node);
    for (const auto& member : node.children) {
        if (member->kind == NodeKind::Attr) {
            addAttribute(node.text, member->text, *member);
        } else {
            account_.step(*member);
            define(*member);
        }
    }
}

void Interpreter::addAttribute(const std::string& owner, const std::string& name, const SyntaxNode& at) {
    account_.chargeBytes(name.size(), &at);
    ClassInfo& info = keepClass(owner, at);
    if (info.named.count(name)) return;
    // The name twice (in the set and the list), the set's node and bucket.
    keep(2 * (sizeof(std::string) + name.capacity()) + 4 * sizeof(void*), &at);
    info.named.insert(name);
    info.attributes.push_back(name);
}

Interpreter::ClassInfo& Interpreter::keepClass(const std::string& name, const SyntaxNode& at) {
    auto it = classes_.find(name);
    if (it != classes_.end()) return it->second;
    keep(sizeof(std::pair<const std::string, ClassInfo>) + name.capacity() + 4 * sizeof(void*), &at);
    return classes_[name];
}

bool Interpreter::condition(const SyntaxNode& node) {
    const Value value = eval(node);
    if (value.kind() != Value::Kind::Bool) {
        account_.fault(&node, "condition is " + Arithmetic::withArticle(value.typeName()) + ", not a bool");
    }
    return value.asBool();
}


Interpreter::Variable* Interpreter::findLocal(const std::string& name) {
    if (frames_.empty()) return nullptr;
    auto& variables = frames_.back().variables;
    const size_t size = name.size();
    const char* wanted = name.data();
    for (auto variable = variables.rbegin(); variable != variables.rend(); ++variable) {
        // Names are short: compared byte by byte here, most of them differing in length or first letter.
        const std::string& other = variable->name;
        if (other.size() != size) continue;
        const char* have = other.data();
        size_t k = 0;
        while (k < size && have[k] == wanted[k]) ++k;
        if (k == size) return &*variable;
    }
    return nullptr;
}

Interpreter::Variable* Interpreter::findKept(const std::string& name, bool topLevel) {
    if (topLevel) {
        auto top = topLevel_.find(name);
        if (top != topLevel_.end()) return &top->second;
    }
    auto it = globals_.find(name);
    return it == globals_.end() ? nullptr : &it->second;
}

Interpreter::Variable* Interpreter::findSlot(const std::string& name) {
    // A function sees its own names and the globals; a script's own frame also its top-level names.
    if (Variable* local = findLocal(name)) return local;
    return findKept(name, !frames_.empty() && frames_.back().topLevel);
}

Interpreter::Variable* Interpreter::findSlot(const SyntaxNode& node) {
    if (Variable* local = findLocal(node.text)) return local;
    // Top-level and global variables stay where they are while the engine lives: the one a node found
    // is found again without a look-up until the variables change.
    const bool topLevel = !frames_.empty() && frames_.back().topLevel;
    if (node.memoVariableGeneration == variablesGeneration_ && node.memoTopLevel == topLevel) {
        return static_cast<Variable*>(const_cast<void*>(node.memoVariable));
    }
    Variable* kept = findKept(node.text, topLevel);
    node.memoVariable = kept;
    node.memoVariableGeneration = variablesGeneration_;
    node.memoTopLevel = topLevel;
    return kept;
}

Value* Interpreter::findVariable(const std::string& name) {
    Variable* variable = findSlot(name);
    return variable ? &variable->get() : nullptr;
}

Value* Interpreter::findVariable(const SyntaxNode& node) {
    Variable* variable = findSlot(node);
    return variable ? &variable->get() : nullptr;
}

void Interpreter::declare(const std::string& name, Value value, const SyntaxNode& at) {
    if (frames_.empty() || frames_.back().scopeStarts.empty()) {
        auto& names = !frames_.empty() && frames_.back().topLevel ? topLevel_ : globals_;
        if (names.count(name)) account_.fault(&at, "variable '" + name + "' is already declared in this scope");
        keepVariable(names, name, Variable(name, std::move(value)), &at);
        return;
    }
    Frame& frame = frames_.back();
    for (size_t i = frame.scopeStarts.back(); i < frame.variables.size(); ++i) {
        if (frame.variables[i].name == name) account_.fault(&at, "variable '" + name + "' is already declared in this scope");
    }
    frame.variables.emplace_back(name, std::move(value));
}

void Interpreter::bindReference(const SyntaxNode& at, const std::string& name, const SyntaxNode& source) {
    // `var name := other` (or var &name = other): name is the variable `other`: a change through either is
    // seen through both.
    Variable* target = findSlot(source);
    if (!target) account_.fault(&source, "undefined name '" + source.text + "'");
    std::shared_ptr<Value> cell = cellOf(target);
    if (frames_.empty() || frames_.back().scopeStarts.empty()) {
        auto& names = !frames_.empty() && frames_.back().topLevel ? topLevel_ : globals_;
        if (names.count(name)) account_.fault(&at, "variable '" + name + "' is already declared in this scope");
        keepVariable(names, name, Variable(name, std::move(cell)), &at);
        return;
    }
    Frame& frame = frames_.back();
    for (size_t i = frame.scopeStarts.back(); i < frame.variables.size(); ++i) {
        if (frame.variables[i].name == name) account_.fault(&at, "variable '" + name + "' is already declared in this scope");
    }
    frame.variables.emplace_back(name, std::move(cell));
}

std::shared_ptr<Value> Interpreter::cellOf(Variable* variable) {
    if (variable->cell) return variable->cell;
    variable->cell = account_.cell(std::move(variable->value));
    variable->value = Value();
    return variable->cell;
}

std::shared_ptr<const FunctionSet> Interpreter::functionSet(const std::string& name) const {
    auto made = functionSets_.find(name);
    if (made != functionSets_.end()) return made->second;
    auto it = functions_.find(name);
    if (it == functions_.end() || it->second.empty()) return nullptr;
    auto set = std::make_shared<const FunctionSet>(name, it->second);
    functionSets_.emplace(name, set);
    return set;
}

std::shared_ptr<const FunctionSet> Interpreter::functionSet(const SyntaxNode& node) const {
    if (node.memoFunctionsGeneration == functionsGeneration_) {
        // The set stays in functionSets_ until the functions change (and the generation with them).
        const FunctionSet* set = node.memoFunctions;
        return set ? set->shared_from_this() : nullptr;
    }
    auto set = functionSet(node.text);
    node.memoFunctions = set.get();
    node.memoFunctionsGeneration = functionsGeneration_;
    return set;
}

void Interpreter::functionsChanged() {
    functionsGeneration_ = nextGeneration();
    functionSets_.clear();
}

void Interpreter::variablesChanged() { variablesGeneration_ = nextGeneration(); }


Value Interpreter::eval(const SyntaxNode& node) {
    account_.step(node);
    switch (node.kind) {
        case NodeKind::Literal:
            if (node.literal.kind() == Value::Kind::String) account_.chargeBytes(node.literal.text().size(), &node);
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
        case NodeKind::Call: return calls_.evalCall(node);
        case NodeKind::MethodCall: return calls_.evalMethodCall(node);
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
        if (const Overload* chosen = scriptOperator(node.op, &operands)) return calls_.callScript(*chosen, operands, &node);
    }
    if (!Arithmetic::appliesUnary(node.op, operand)) {
        account_.fault(&node, node.op == Op::Not ? "'!' needs a bool, not " + Arithmetic::withArticle(operand.typeName())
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
    if (exec(node, &last) != Flow::Normal) account_.fault(&node, "'break', 'continue' or 'return' where no value can stop");
    return last;
}

Value Interpreter::evalName(const SyntaxNode& node) {
    if (Value* variable = findVariable(node)) return *variable;
    if (auto set = functionSet(node)) {
        if (set->overloads().size() >= 8) account_.chargeSteps(set->overloads().size() / 8, &node);  // a copy of the list
        return Value::ofFunction(std::move(set));
    }
    // T_type names the type T (int_type, string_type, a host type's), as the language's globals do.
    static const std::string kTypeSuffix = "_type";
    const std::string& name = node.text;
    if (name.size() > kTypeSuffix.size() && name.compare(name.size() - kTypeSuffix.size(), kTypeSuffix.size(), kTypeSuffix) == 0) {
        const std::string type = name.substr(0, name.size() - kTypeSuffix.size());
        if (builtin::isPlainType(type) || types_.findByName(type)) return Value::ofType(builtin::shownTypeName(type));
    }
    account_.fault(&node, "undefined name '" + node.text + "'");
}

Value Interpreter::evalDeclaration(const SyntaxNode& node) {
    if (node.kind == NodeKind::VarDecl && node.reference && node.children[0] && node.children[0]->kind == NodeKind::Name) {
        bindReference(node, node.text, *node.children[0]);
        return *findVariable(node.text);
    }
    Value value;
    if (node.children[0]) value = node.reference || isFresh(*node.children[0]) ? eval(*node.children[0]) : stored(eval(*node.children[0]));
    if (node.kind == NodeKind::GlobalDecl) {
        // 'global name' alone names an existing global as it stands; with a value it assigns it.
        auto it = globals_.find(node.text);
        if (it == globals_.end()) keepVariable(globals_, node.text, Variable(node.text, value), &node);
        else if (node.children[0]) it->second.get() = value;
        else return it->second.get();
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
        if (text.size() + part.size() > limits().maxStringBytes) {
            account_.fault(&node, "string longer than the limit of " + std::to_string(limits().maxStringBytes) + " bytes");
        }
        text += part;
    }
    return account_.checkedString(std::move(text), &node);
}

Value Interpreter::evalVector(const SyntaxNode& node) {
    Value vector = makeAggregate(Value::Kind::Vector);
    for (const auto& child : node.children) {
        Value item = stored(eval(*child));
        if (!account_.budget().liveRoomFor(vector.aggregate()->growthBytes())) account_.limitReached(&node, account_.budget().message(Budget::Overrun::Live));
        vector.aggregate()->items.push_back(std::move(item));
        account_.changed(vector, &node);
    }
    return vector;
}

Value Interpreter::evalMap(const SyntaxNode& node) {
    Value map = makeAggregate(Value::Kind::Map);
    for (size_t i = 0; i + 1 < node.children.size(); i += 2) {
        const Value key = eval(*node.children[i]);
        if (key.kind() != Value::Kind::String) account_.fault(node.children[i].get(), "a map key must be a string, not " + Arithmetic::withArticle(key.typeName()));
        Value value = stored(eval(*node.children[i + 1]));
        map.aggregate()->entry(key.text()) = std::move(value);
        account_.changed(map, &node);
    }
    return map;
}

Value Interpreter::evalRange(const SyntaxNode& node) {
    // [x..y] is generate_range(x, y), as the language reads it: a script's own generate_range answers it.
    std::vector<Value> ends{eval(*node.children[0]), eval(*node.children[1])};
    const auto set = functionSet("generate_range");
    if (!set) account_.fault(&node, "undefined function 'generate_range'");
    return calls_.callSet(*set, ends, &node);
}

Value Interpreter::evalLambda(const SyntaxNode& node) {
    auto overload = std::make_shared<Overload>();
    overload->name = "lambda";
    overload->arity = node.parameters.size();
    overload->definition = &node;
    overload->script = place_.script();
    for (const std::string& name : node.captures) {
        if (Variable* captured = findSlot(name)) {
            overload->captures.emplace_back(name, cellOf(captured));
        } else if (auto set = functionSet(name)) {
            overload->captures.emplace_back(name, account_.cell(Value::ofFunction(std::move(set))));  // a function's name
        } else {
            account_.fault(&node, "cannot capture '" + name + "': no such variable or function");
        }
    }
    // A lambda holds memory like a container: counted while it lives, and the text it came from with it.
    if (overload->script) account_.keepScript(*overload->script, &node);
    account_.chargeFunction(overload.get(), sizeof(Overload) + sizeof(FunctionSet) + 64 + node.captures.size() * (sizeof(Value) + 32), &node);
    return Value::ofFunction(std::make_shared<FunctionSet>("lambda", std::vector<std::shared_ptr<const Overload>>{overload}));
}

size_t Interpreter::indexOf(const SyntaxNode& at, const Value& index, size_t size) {
    int64_t position = -1;
    if (!index.isNumber()) account_.fault(&at, "an index must be an integer, not " + Arithmetic::withArticle(index.typeName()));
    if (!index.isIntegral()) {
        // A floating index is cut to an integer, as the language converts one.
        const double d = index.asDouble();
        position = d > -9.2e18 && d < 9.2e18 ? int64_t(d) : -1;
    } else if (NumberType::of(index.kind()).isSigned) position = int64_t(index.asSizeT());
    else position = index.asSizeT() > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(index.asSizeT());
    if (position < 0 || uint64_t(position) >= size) {
        account_.fault(&at, "index " + std::to_string(position) + " out of range (size " + std::to_string(size) + ")", "out_of_range");
    }
    return size_t(position);
}

Value Interpreter::evalIndex(const SyntaxNode& node) {
    const Value container = eval(*node.children[0]);
    const Value index = eval(*node.children[1]);
    if (scriptIndex_) {
        // x[i] calls the function `[]`: a script's own for these operands comes first.
        std::vector<Value> operands{container, index};
        if (const Overload* chosen = calls_.scriptOverload("[]", &operands)) return calls_.callScript(*chosen, operands, &node);
    }
    return indexed(node, container, index);
}

Value Interpreter::indexed(const SyntaxNode& node, const Value& container, const Value& index) {
    if (container.kind() == Value::Kind::String) {
        return Value::ofChar(container.text()[indexOf(node, index, container.text().size())]);
    }
    if (container.kind() == Value::Kind::Vector) {
        return container.aggregate()->items[indexOf(node, index, container.aggregate()->items.size())];
    }
    if (container.kind() == Value::Kind::Map) {
        if (index.kind() != Value::Kind::String) account_.fault(&node, "a map key must be a string, not " + Arithmetic::withArticle(index.typeName()));
        account_.chargeLookup(index.text(), container.aggregate()->entries.size(), &node);
        auto found = container.aggregate()->entries.find(index.text());
        if (found != container.aggregate()->entries.end()) return found->second;
        // As a map's [] does in the language: a missing key is added, holding an undefined value.
        if (index.text().size() > limits().maxStringBytes || !account_.budget().liveRoomFor(index.text().size())) {
            account_.limitReached(&node, account_.budget().message(Budget::Overrun::Live));
        }
        container.aggregate()->entry(index.text());
        account_.changed(container, &node);
        return Value();
    }
    if (container.kind() == Value::Kind::Object && index.kind() == Value::Kind::String) return attributeOf(node, container, index.text());
    account_.fault(&node, "cannot index " + Arithmetic::withArticle(container.typeName()));
}

Value Interpreter::attributeOf(const SyntaxNode& at, const Value& object, const std::string& name) {
    account_.chargeLookup(name, object.aggregate()->entries.size(), &at);
    auto found = object.aggregate()->entries.find(name);
    if (found != object.aggregate()->entries.end()) return found->second;
    account_.fault(&at, "no attribute '" + name + "' in " + object.typeName());
}

Value Interpreter::evalMember(const SyntaxNode& node) {
    const Value object = eval(*node.children[0]);
    if (object.kind() == Value::Kind::Object) {
        account_.chargeLookup(node.text, object.aggregate()->entries.size(), &node);
        auto found = object.aggregate()->entries.find(node.text);
        if (found != object.aggregate()->entries.end()) {
            if (found->second.kind() != Value::Kind::Function || declaredAttribute(object, node.text)) return found->second;
            // An attribute added by assignment is read through the object's own method_missing, which calls
            // a function it holds when the function takes no arguments, as the language reads one.
            return calls_.calledAttribute(node, object, found->second);
        }
    }
    if (object.kind() == Value::Kind::Pair && (node.text == "first" || node.text == "second")) {
        return object.aggregate()->items[node.text == "first" ? 0 : 1];
    }
    return calls_.memberByCall(node, object);
}

Value* Interpreter::lvalueOf(const SyntaxNode& node, Value* holder) {
    if (node.kind == NodeKind::Name) return findVariable(node);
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
        if (index.kind() != Value::Kind::String) account_.fault(&target, "a map key must be a string, not " + Arithmetic::withArticle(index.typeName()));
        account_.chargeLookup(index.text(), holder->aggregate()->entries.size(), &target);
        if (index.text().size() > limits().maxStringBytes || !account_.budget().liveRoomFor(index.text().size())) {
            account_.limitReached(&target, account_.budget().message(Budget::Overrun::Live));
        }
        Value* entry = &holder->aggregate()->entry(index.text());
        account_.changed(*holder, &target);
        return entry;
    }
    if (container->kind() == Value::Kind::Object && index.kind() == Value::Kind::String) {
        // o["name"] is the attribute name.
        *holder = *container;
        Aggregate& object = *holder->aggregate();
        account_.chargeLookup(index.text(), object.entries.size(), &target);
        if (object.explicitAttributes && !object.entries.count(index.text())) {
            account_.fault(&target, "'" + index.text() + "' is not an attribute of " + holder->typeName() + ", which takes no new ones (set_explicit)");
        }
        if (index.text().size() > limits().maxStringBytes || !account_.budget().liveRoomFor(index.text().size())) {
            account_.limitReached(&target, account_.budget().message(Budget::Overrun::Live));
        }
        Value* attribute = &object.entry(index.text());
        account_.changed(*holder, &target);
        return attribute;
    }
    if (container->kind() == Value::Kind::String) account_.fault(&target, "a character of a string is changed only with '='");
    account_.fault(&target, "cannot assign to an element of " + Arithmetic::withArticle(container->typeName()));
}

Value* Interpreter::slot(const SyntaxNode& target, Value* holder) {
    switch (target.kind) {
        case NodeKind::Name: {
            Value* variable = findVariable(target);
            if (!variable) account_.fault(&target, "assignment to undeclared variable '" + target.text + "'");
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
                account_.chargeLookup(target.text, object.entries.size(), &target);
                if (object.explicitAttributes && !object.entries.count(target.text)) {
                    account_.fault(&target, "'" + target.text + "' is not an attribute of " + holder->typeName() +
                                       ", which takes no new ones (set_explicit)");
                }
                Value* attribute = &object.entry(target.text);
                account_.changed(*holder, &target);
                return attribute;
            }
            if (holder->kind() == Value::Kind::Pair && (target.text == "first" || target.text == "second")) {
                return &holder->aggregate()->items[target.text == "first" ? 0 : 1];
            }
            account_.fault(&target, Arithmetic::withArticle(holder->typeName()) + " has no attribute '" + target.text + "'");
        }
        default: account_.fault(&target, "only a variable, an element or an attribute can be assigned to");
    }
}

Value Interpreter::assign(const SyntaxNode& node) {
    const SyntaxNode& targetNode = *node.children[0];
    if (node.op == Op::Reference && targetNode.kind == NodeKind::Name && node.children[1]->kind == NodeKind::Name) {
        // name := other: from now on name is the variable other.
        account_.step(*node.children[1]);
        Variable* target = findSlot(targetNode);
        if (!target) account_.fault(&targetNode, "assignment to undeclared variable '" + targetNode.text + "'");
        Variable* source = findSlot(*node.children[1]);
        if (!source) account_.fault(node.children[1].get(), "undefined name '" + node.children[1]->text + "'");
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
    Value compound;
    if (node.op == Op::Assign || node.op == Op::Reference) {
        const Value::Kind kind = target->kind();
        const bool container = kind == Value::Kind::Vector || kind == Value::Kind::Map || kind == Value::Kind::Pair;
        if (node.op == Op::Assign && container && value.kind() == kind && target->aggregate() != value.aggregate()) {
            // '=' on a container writes into it, as the language's containers assign: whoever shares it
            // (a caller's argument, a ':=' name) sees the new contents. `value` is a copy of its own.
            target->aggregate()->takeContents(*value.aggregate());
            value.aggregate()->account();
            account_.changed(*target, &node);
            return *target;
        }
        // A number written into a number keeps the type it had, as the language's numbers assign.
        if (node.op == Op::Assign && kind != value.kind() && target->isNumber() && value.isNumber()) {
            *target = numberAs(node, kind, value);
            return *target;
        }
        *target = value;
    } else if (!scriptCompounds_ && target->kind() == Value::Kind::Int && value.kind() == Value::Kind::Int &&
               (compound = Arithmetic::ofInts(node.op, target->asInt(), value.asInt())).kind() == Value::Kind::Int) {
        target->setInt(compound.asInt());  // an int op= an int stays an int
        return compound;
    } else if (scriptCompounds_ && scriptCompound(node, *target, value, &compound)) {
        return compound;
    } else if (node.op == Op::Add && appendInPlace(node, target, value)) {
        return *target;
    } else {
        // The target is found once (its index expression runs once). A script-defined operator may run
        // only when the target is a variable: an element could move while script code runs.
        const Value current = *target;
        const Value result = binary(node, node.op, current, value, node.children[0]->kind == NodeKind::Name);
        *target = current.isNumber() && result.isNumber() ? numberAs(node, current.kind(), result) : result;
    }
    return *target;
}

bool Interpreter::scriptCompound(const SyntaxNode& node, const Value& target, const Value& value, Value* result) {
    std::vector<Value> operands{target, value};
    const Overload* own = calls_.scriptOverload(node.text, &operands);
    if (!own) return false;
    // A variable that is the target is the function's first parameter itself, so that '=' on it (or on
    // `this`) changes the variable; an element or an attribute is passed as its value.
    std::vector<std::shared_ptr<Value>> cells(2);
    const SyntaxNode& targetNode = *node.children[0];
    if (targetNode.kind == NodeKind::Name) {
        if (Variable* variable = findSlot(targetNode)) cells[0] = cellOf(variable);
    }
    CallExtras extras;
    extras.cells = &cells;
    *result = calls_.callScript(*own, operands, &node, extras);
    return true;
}

Value Interpreter::numberAs(const SyntaxNode& at, Value::Kind kind, const Value& number) {
    try {
        return NumberType::of(kind).convert(number);
    } catch (const std::out_of_range& error) {
        account_.fault(&at, error.what(), "out_of_range");
    }
}

Value Interpreter::assignCharacter(const SyntaxNode& at, Value& container, const Value& index, const Value& value) {
    if (value.kind() != Value::Kind::Char) account_.fault(&at, "a string's element takes a char, not " + Arithmetic::withArticle(value.typeName()));
    const size_t position = indexOf(at, index, container.text().size());
    std::string* text = container.mutableText();
    if (!text) {
        container = account_.checkedString(container.text(), &at);
        text = container.mutableText();
    }
    (*text)[position] = value.asChar();
    return value;
}

bool Interpreter::appendInPlace(const SyntaxNode& at, Value* target, const Value& more) {
    if (target->kind() != Value::Kind::String || (more.kind() != Value::Kind::String && more.kind() != Value::Kind::Char)) return false;
    const size_t added = more.kind() == Value::Kind::String ? more.text().size() : 1;
    const size_t size = target->text().size() + added;
    if (size > limits().maxStringBytes) {
        account_.fault(&at, "string longer than the limit of " + std::to_string(limits().maxStringBytes) + " bytes");
    }
    std::string* text = target->mutableText();
    if (!text) return false;  // shared: a new string is made, as for any '+'
    if (size > text->capacity()) {
        // Grows to twice its size (within the string limit), so that appending costs in proportion to
        // what is added; the copy into the larger buffer is charged before it is made.
        const size_t grown = std::max(size, std::min(text->capacity() * 2, limits().maxStringBytes));
        const size_t wanted = account_.budget().liveRoomFor(grown - text->capacity()) ? grown : size;
        account_.chargeBytes(text->size(), &at);
        const size_t growth = wanted - text->capacity();
        const auto started = account_.makingCopy(at, growth);
        text->reserve(wanted);
        account_.madeCopy(growth, started);
        target->recount();
    }
    account_.chargeBytes(added, &at);
    if (more.kind() == Value::Kind::String) text->append(more.text());
    else text->push_back(more.asChar());
    return true;
}

Value Interpreter::increment(const SyntaxNode& node, int delta, bool postfix) {
    Value holder;
    Value* target = slot(*node.children[0], &holder);
    if (target->kind() == Value::Kind::Int) {
        // An int wraps at its width, as every integer does.
        const int32_t before = target->asInt();
        target->setInt(int32_t(uint32_t(before) + uint32_t(delta)));
        return Value::ofInt(postfix ? before : target->asInt());
    }
    const Value before = *target;
    if (!before.isNumber()) {
        account_.fault(&node, std::string(delta > 0 ? "++" : "--") + " needs a number, not " + Arithmetic::withArticle(before.typeName()));
    }
    // The variable keeps its type: a char stays a char, a float a float.
    const Value after = NumberType::of(before.kind()).convert(Arithmetic::binary(delta > 0 ? Op::Add : Op::Subtract, before, Value::ofInt(1)));
    *target = after;
    return postfix ? before : after;
}

Value Interpreter::binary(const SyntaxNode& at, Op op, const Value& left, const Value& right, bool scriptOperators) {
    if (left.kind() == Value::Kind::Int && right.kind() == Value::Kind::Int) {
        Value result = Arithmetic::ofInts(op, left.asInt(), right.asInt());
        if (result.kind() != Value::Kind::Null) return result;
    }
    // Numbers and strings are the language's own: their operators are not looked up. For other values
    // an operator the script defined for them comes first, then the built-in ones.
    const bool plain = (left.isNumber() && right.isNumber()) ||
                       (left.kind() == Value::Kind::String && (right.kind() == Value::Kind::String || right.kind() == Value::Kind::Char));
    if (!plain && scriptOperators && scriptOperators_[size_t(op)]) {
        std::vector<Value> operands{left, right};
        if (const Overload* chosen = scriptOperator(op, &operands)) return calls_.callScript(*chosen, operands, &at);
    }
    if (op == Op::Add && left.kind() == Value::Kind::String &&
        (right.kind() == Value::Kind::String || right.kind() == Value::Kind::Char)) {
        return concatenated(at, left, right);
    }
    if ((op == Op::Equal || op == Op::NotEqual) && isContainer(left) && left.kind() == right.kind()) {
        return Value::ofBool(vectorsEqual(left, right) == (op == Op::Equal));
    }
    if ((op == Op::Equal || op == Op::NotEqual) && left.kind() == Value::Kind::Object && right.kind() == Value::Kind::Object) {
        return Value::ofBool(objectsEqual(left, right) == (op == Op::Equal));
    }
    if (!Arithmetic::applies(op, left, right)) {
        account_.fault(&at, std::string("cannot apply '") + operatorText(op) + "' to " + left.typeName() + " and " + right.typeName());
    }
    account_.chargeComparison(left, right, &at);
    try {
        return Arithmetic::binary(op, left, right);
    } catch (const std::domain_error& error) {
        account_.fault(&at, error.what(), "arithmetic_error");
    }
}

Value Interpreter::concatenated(const SyntaxNode& at, const Value& left, const Value& right) {
    // The new string's size is checked against every limit before a byte of it is made.
    const size_t size = left.text().size() + (right.kind() == Value::Kind::String ? right.text().size() : 1);
    if (size > limits().maxStringBytes) {
        account_.fault(&at, "string longer than the limit of " + std::to_string(limits().maxStringBytes) + " bytes");
    }
    const auto started = account_.makingCopy(at, size);
    std::string text;
    text.reserve(size);
    text += left.text();
    if (right.kind() == Value::Kind::String) text += right.text();
    else text += right.asChar();
    account_.madeCopy(size, started);
    return account_.counted(std::move(text));
}

// ---- output -------------------------------------------------------------------------------------------

void Interpreter::chargeOutput(size_t bytes) {
    if (entryDepth_ > 0) account_.chargeOutput(bytes, here());
}

void Interpreter::chargeWork(size_t bytes) {
    if (entryDepth_ > 0) account_.chargeBytes(bytes, here());
}

void Interpreter::excludeFromClock(std::chrono::steady_clock::duration waited) {
    if (entryDepth_ > 0) account_.budget().extendDeadline(waited);
}

std::string Interpreter::textOf(const Value& value, size_t limit, bool printed) {
    // Text built piece by piece costs more than copied bytes: a step per 8 bytes.
    size_t charged = 0;
    ValueText::Custom custom;
    if (scriptToString_ || scriptMissing_) {
        custom = [this](const Value& v, bool member, std::string* text) { return scriptText(v, member, text); };
    }
    std::string text = ValueText::of(value, std::min(limit, limits().maxStringBytes), [&](size_t length) {
        chargeSteps((length - charged) / 8);
        charged = length;
    }, custom, printed);
    chargeSteps((text.size() - charged) / 8);
    return text;
}

bool Interpreter::scriptText(const Value& value, bool member, std::string* text) {
    std::vector<Value> arguments{value};
    const Overload* chosen = scriptToString_ ? calls_.scriptOverload("to_string", &arguments) : nullptr;
    const SyntaxNode* call = here();
    Value made;
    if (chosen) {
        made = calls_.callScript(*chosen, arguments, call);
    } else if (member && scriptMissing_ && call && calls_.missingWrites(value, *call)) {
        made = calls_.methodMissing(*call, "to_string", {value}, nullptr);
    } else {
        return false;
    }
    place_.setHostCall(call);
    *text = made.kind() == Value::Kind::String ? made.text() : ValueText::of(made, limits().maxStringBytes);
    return true;
}

void Interpreter::write(const std::string& text, bool endLine) {
    chargeOutput(text.size() + (endLine ? 1 : 0));
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        chargeSteps(1);  // each line is handed to the host apart: a step, so the clock is asked on the way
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

}  // namespace script
