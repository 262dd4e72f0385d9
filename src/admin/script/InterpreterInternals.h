// InterpreterInternals: what the interpreter's parts (Interpreter.cpp: entries, statements and
// expressions; InterpreterCalls.cpp: calls and overload choice; InterpreterAccounting.cpp: the budget,
// errors and the values it counts) share: the exceptions that carry a script's throw or a reached limit
// through the evaluator, the tables of types and error classes, and the guards that mark an entry, a
// scope, a frame and a nested call. Internal to the interpreter; not for hosts.
#pragma once

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "admin/script/Arithmetic.h"
#include "admin/script/Interpreter.h"
#include "admin/script/NumberType.h"
#include "admin/script/ScriptError.h"
#include "admin/script/SyntaxNode.h"
#include "admin/script/ValueText.h"

namespace script {
namespace internal {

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
inline bool isFresh(const SyntaxNode& node) {
    return node.kind == NodeKind::VectorLiteral || node.kind == NodeKind::MapLiteral || node.kind == NodeKind::RangeLiteral;
}

inline bool isPlainType(const std::string& type) {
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

inline bool errorIs(const char* errorClass, const std::string& wanted) {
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
inline const char* errorClassOf(const std::exception& error) {
    if (dynamic_cast<const std::domain_error*>(&error)) return "arithmetic_error";
    if (dynamic_cast<const std::out_of_range*>(&error)) return "out_of_range";
    if (dynamic_cast<const std::length_error*>(&error)) return "length_error";
    return "eval_error";
}

// Copies of at least this many bytes check the clock before they are made.
constexpr size_t kLargeCopy = 64u << 10;

inline std::string plural(size_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

[[noreturn]] inline void rethrowAsScriptError() {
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
}  // namespace internal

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

}  // namespace script
