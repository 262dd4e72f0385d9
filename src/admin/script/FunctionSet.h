// FunctionSet: the overloads that one function name had when a script took it as a value, and the
// parts of an overload: a host function (its parameter kinds and an invoker) or a function the script
// defined (its syntax node, kept alive with the script it came from): a plain function, a lambda with
// the variables it captured (shared with the scope that had them), a method of a class or of a built-in
// type (called with its object first, seen as `this`), a class's constructor, the guard of a function
// taken as a function of its own (get_guard), or a function with some arguments bound (bind). Immutable
// once made; shared.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "admin/script/LiveBytes.h"
#include "admin/script/SyntaxNode.h"
#include "admin/script/Value.h"

namespace script {

struct NativeParameter {
    enum class Kind { Any, Int, Double, Bool, String, SizeT, Host };
    Kind kind = Kind::Any;
    std::type_index host = typeid(void);  // Host: the expected type
    bool nullable = false;                // Host: whether a null pointer may be passed
};

// A host function: arguments arrive already converted to the parameters' kinds (host pointers to the
// expected type). It may throw any std::exception; the engine turns it into a script error.
struct NativeFunction {
    std::vector<NativeParameter> parameters;
    std::function<Value(std::vector<Value>&)> invoke;
    // For a function whose parameters take any value: whether it takes these (call_exists asks it);
    // unset: any values of the parameters' kinds.
    std::function<bool(const std::vector<Value>&)> accepts;
};

struct Overload {
    Overload() = default;
    ~Overload();
    Overload(const Overload&) = delete;
    Overload& operator=(const Overload&) = delete;

    std::string name;
    size_t arity = 0;
    std::shared_ptr<const NativeFunction> native;   // set for host functions
    std::shared_ptr<const ParsedScript> script;     // set for script functions, with `definition`
    const SyntaxNode* definition = nullptr;         // Def or Lambda: parameters, body, guard
    std::vector<std::pair<std::string, std::shared_ptr<Value>>> captures;  // a lambda's captured variables
    std::string owner;                              // a method's or constructor's class or type
    bool constructor = false;
    bool guardOnly = false;                         // runs the definition's guard instead of its body
    Value boundFunction;                            // bind(): the function called, with `bound` as its
    std::vector<Value> bound;                       // arguments (the placeholders filled in order)
    std::shared_ptr<LiveBytes> live;                // a lambda's bytes are counted here while it lives
    size_t charged = 0;

    const SyntaxNode* guard() const {
        return definition && definition->children.size() > 1 ? definition->children[1].get() : nullptr;
    }
};

class FunctionSet : public std::enable_shared_from_this<FunctionSet> {
public:
    FunctionSet(std::string name, std::vector<std::shared_ptr<const Overload>> overloads)
        : name_(std::move(name)), overloads_(std::move(overloads)) {}
    const std::string& name() const { return name_; }
    const std::vector<std::shared_ptr<const Overload>>& overloads() const { return overloads_; }

private:
    std::string name_;
    std::vector<std::shared_ptr<const Overload>> overloads_;
};

}  // namespace script
