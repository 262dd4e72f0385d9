// InterpreterInternals: what the evaluator and its Calls share: the guards that mark an entry from the
// host, a scope, a function's frame and a nested call, and the turning of a thrown value or a reached
// limit into the host's ScriptError. Internal to the interpreter; not for hosts.
#pragma once

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "admin/script/EvaluationPlace.h"
#include "admin/script/Interpreter.h"
#include "admin/script/ScriptError.h"
#include "admin/script/SyntaxNode.h"
#include "admin/script/ValueText.h"

namespace script {
namespace internal {

// The engine's file and module loaders: refused, since a server's script must not load files or code
// from this machine. Each is an ordinary overload of its name, so a script may define its own `use`.
const char* const kRefusedFunctions[] = {"use", "load_module", "eval_file"};

// A literal makes a new container that nothing else holds: stored as it is, without a copy.
inline bool isFresh(const SyntaxNode& node) {
    return node.kind == NodeKind::VectorLiteral || node.kind == NodeKind::MapLiteral || node.kind == NodeKind::RangeLiteral;
}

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
    explicit EntryGuard(Interpreter* in) : in_(in), savedScript_(in->place_.script()), savedFrames_(in->frames_.size()) {
        if (in_->entryDepth_++ == 0) {
            in_->callDepth_ = 0;
            in_->account_.budget().start(static_cast<const char*>(__builtin_frame_address(0)));
        }
    }
    ~EntryGuard() {
        if (--in_->entryDepth_ == 0) in_->flushOutput();
        in_->place_.enter(savedScript_);
        in_->frames_.resize(savedFrames_);
    }

private:
    Interpreter* in_;
    std::shared_ptr<const ParsedScript> savedScript_;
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
        : in_(in), saved_(in->place_.enter(std::move(script))), unwinding_(std::uncaught_exceptions()) {
        in_->frames_.emplace_back();
        in_->frames_.back().topLevel = topLevel;
    }
    ~FrameGuard() {
        // A frame left by a throw is work like any other: it counts against the steps.
        if (std::uncaught_exceptions() > unwinding_) in_->account_.budget().chargeQuietly(Budget::kUnwindSteps);
        in_->frames_.pop_back();
        in_->place_.enter(std::move(saved_));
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
        const int most = in_->limits().maxCallDepth;
        if (most > 0 && in_->callDepth_ >= most) in_->account_.limitReached(at, "call depth limit of " + std::to_string(most) + " reached");
        ++in_->callDepth_;
    }
    ~DepthGuard() { --in_->callDepth_; }

private:
    Interpreter* in_;
};

}  // namespace script
