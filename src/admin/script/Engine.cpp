/*
 * Forwards each Engine call to the one Interpreter it builds from the limits and owns through a
 * unique_ptr; parse is static and calls Interpreter::parse with no engine at all.
 */
#include "admin/script/Engine.h"

#include "admin/script/Interpreter.h"

namespace script {

Engine::Engine(const ScriptLimits& limits) : interpreter_(new Interpreter(limits)) {}

// Defined here, where Interpreter is a complete type, so that the unique_ptr can delete it.
Engine::~Engine() = default;

HostTypeRegistry& Engine::types() { return interpreter_->types(); }

void Engine::addNative(const std::string& name, std::shared_ptr<const NativeFunction> native) {
    interpreter_->addNative(name, std::move(native));
}

void Engine::setPrintHandler(std::function<void(const std::string&)> handler) {
    interpreter_->setPrintHandler(std::move(handler));
}

// Evaluation, parsing, running and calls go straight to the interpreter, which applies the limits
// and reports failures.
Value Engine::eval(std::string_view text, const std::string& source) { return interpreter_->evalText(text, source); }

ParsedProgram Engine::parse(std::string_view text, const ScriptLimits& limits, const std::string& source) {
    return Interpreter::parse(text, limits, source);
}

Value Engine::run(const ParsedProgram& program) { return interpreter_->evalParsed(program); }

Value Engine::evalFunction(std::string_view expression, const std::string& source) {
    return interpreter_->evalFunction(expression, source);
}

Value Engine::call(const Value& function, std::vector<Value> arguments) {
    return interpreter_->call(function, std::move(arguments));
}

void Engine::chargeOutput(size_t bytes) { interpreter_->chargeOutput(bytes); }

void Engine::chargeWork(size_t bytes) { interpreter_->chargeWork(bytes); }

void Engine::excludeFromClock(std::chrono::steady_clock::duration waited) { interpreter_->excludeFromClock(waited); }

const ScriptLimits& Engine::limits() const { return interpreter_->limits(); }

const LiveBytes& Engine::liveBytes() const { return interpreter_->liveBytes(); }

uint64_t Engine::stepsUsed() const { return interpreter_->stepsUsed(); }

}  // namespace script
