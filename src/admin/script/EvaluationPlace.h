// EvaluationPlace: where the running evaluation is, as its errors name it: the script whose nodes run
// now (the source an error carries) and the call of the host function running now (the line an error a
// host function raises carries). Also the exceptions that carry a script's throw or a reached limit
// through the evaluator. Owned by the Interpreter, read by its parts; the engine's thread only.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "admin/script/SyntaxNode.h"
#include "admin/script/Value.h"

namespace script {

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

class EvaluationPlace {
public:
    // The script whose nodes run now (null outside an evaluation).
    const std::shared_ptr<const ParsedScript>& script() const { return script_; }
    // Makes `script` the running one and gives back the one before (a frame puts it back when it ends).
    std::shared_ptr<const ParsedScript> enter(std::shared_ptr<const ParsedScript> script) {
        std::swap(script, script_);
        return script;
    }
    // The source name errors carry ("" outside an evaluation).
    std::string source() const { return script_ ? script_->source : std::string(); }
    // The line of `at` (0 when unknown).
    static int lineOf(const SyntaxNode* at) { return at ? at->line : 0; }

    // The call of the host function running now (null when none).
    const SyntaxNode* hostCall() const { return hostCall_; }
    void setHostCall(const SyntaxNode* call) { hostCall_ = call; }

private:
    std::shared_ptr<const ParsedScript> script_;
    const SyntaxNode* hostCall_ = nullptr;
};

}  // namespace script
