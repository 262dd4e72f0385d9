// Engine: the script interpreter as the host sees it. The host registers opaque types (with their base
// relations) and functions, then evaluates texts and calls back into functions the script defined.
//
// Ownership: the engine owns every function and global the scripts defined; they vanish with it. Host
// pointers handed to scripts are not owned. Threading: one thread at a time; not reentrant across
// threads. Every evaluation and every call() is bounded by the ScriptLimits; any failure, including
// a limit, is a ScriptError (source name and line) and leaves the engine usable.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "admin/script/NativeBinding.h"
#include "admin/script/ScriptError.h"
#include "admin/script/ScriptLimits.h"
#include "admin/script/Value.h"

namespace script {

class Interpreter;
struct ParsedScript;

// A script parsed ahead of its evaluation (Engine::parse). It owns its whole tree and shares nothing with
// any engine until one runs it, so the thread that parsed it hands it over (through a lock or a join) to
// the engine's thread, and keeps no copy; from then on only that engine's thread uses it.
using ParsedProgram = std::shared_ptr<const ParsedScript>;

class Engine {
public:
    explicit Engine(const ScriptLimits& limits = ScriptLimits());
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Names host type T for scripts (typed parameters, messages).
    template <class T>
    void addType(const std::string& name) {
        types().ensure(typeid(T), name);
    }
    // Lets a Derived* stand where a Base* is expected (also through further bases).
    template <class Derived, class Base>
    void addBase() {
        types().addBase(typeid(Derived), typeid(Base),
                        [](void* p) -> void* { return static_cast<Base*>(static_cast<Derived*>(p)); });
    }

    // Registers a free function, lambda or std::function under `name`. Several functions may share a
    // name; a call picks the one whose parameters fit the arguments best (exact types before base
    // conversions and number conversions; the earlier registration wins a tie).
    template <class F>
    void addFunction(const std::string& name, F function) {
        addNative(name, binding::make(std::function(std::move(function)), types()));
    }
    // A member function, called on its first script argument: `Enable(button, true)` or `button.Enable(true)`.
    template <class C, class R, class... A>
    void addFunction(const std::string& name, R (C::*method)(A...)) {
        addNative(name, binding::make(std::function<R(C*, A...)>(
                                          [method](C* self, A... a) -> R { return (self->*method)(std::forward<A>(a)...); }),
                                      types()));
    }
    template <class C, class R, class... A>
    void addFunction(const std::string& name, R (C::*method)(A...) const) {
        addNative(name, binding::make(std::function<R(C*, A...)>(
                                          [method](C* self, A... a) -> R { return (self->*method)(std::forward<A>(a)...); }),
                                      types()));
    }
    // A member function bound to `object` (not owned; it must outlive the engine's use of the function).
    template <class C, class R, class... A>
    void addFunction(const std::string& name, C* object, R (C::*method)(A...)) {
        addNative(name, binding::make(std::function<R(A...)>(
                                          [object, method](A... a) -> R { return (object->*method)(std::forward<A>(a)...); }),
                                      types()));
    }

    // A script value for a host pointer of registered type T (null allowed).
    template <class T>
    Value hostValue(T* pointer) {
        return Value::ofHost(types().ensure(typeid(T), ""), pointer);
    }

    // Where print() writes; by default standard output.
    void setPrintHandler(std::function<void(const std::string&)> handler);

    // Evaluates a text; its value is that of the last statement run (or of a top-level return).
    Value eval(std::string_view text, const std::string& source = "__EVAL__");
    // Parses a text as eval() would, without evaluating it and without an engine: on any thread, so that a
    // long text is parsed away from the thread that evaluates it. Throws the ScriptError eval() would give
    // for a text over limits.maxScriptBytes or one that does not parse. Work linear in the text.
    static ParsedProgram parse(std::string_view text, const ScriptLimits& limits, const std::string& source = "__EVAL__");
    // Evaluates a parsed program (not null) as eval() evaluates its text, under the same limits.
    Value run(const ParsedProgram& program);
    // Evaluates an expression whose value must be a function (for example a function's name).
    Value evalFunction(std::string_view expression, const std::string& source = "__EVAL__");
    // Calls a function value with arguments.
    Value call(const Value& function, std::vector<Value> arguments);

    // Counts `bytes` of output against the running evaluation's output limit; for host functions that
    // write on the script's behalf (a log). Over the limit it throws, ending the evaluation with a
    // ScriptError naming the limit that the script cannot catch. Outside an evaluation it does nothing.
    void chargeOutput(size_t bytes);
    // Counts the work of going through `bytes` bytes (a step per 64) against the running evaluation's
    // steps and clock; for host functions that scan, copy or convert texts on the script's behalf, before
    // they do. Over a limit it throws as chargeOutput does. Outside an evaluation it does nothing.
    void chargeWork(size_t bytes);
    // Leaves `waited` out of the running evaluation's time limit (maxMillis): for host functions that wait
    // for the user (a modal prompt), whose waiting is not the script's work. Outside an evaluation it does
    // nothing.
    void excludeFromClock(std::chrono::steady_clock::duration waited);

    const ScriptLimits& limits() const;
    // The steps the last evaluation or call used (the running one's so far).
    uint64_t stepsUsed() const;
    // The bytes held by the engine's live strings and containers, now and at most.
    const LiveBytes& liveBytes() const;

private:
    HostTypeRegistry& types();
    void addNative(const std::string& name, std::shared_ptr<const NativeFunction> native);

    std::unique_ptr<Interpreter> interpreter_;
};

}  // namespace script
