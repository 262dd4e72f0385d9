/*
 * Chooses an overload by scoring every candidate of the call's arity. matchNative scores host
 * functions and converts their arguments, matchScript scores script functions through matchType,
 * and a bound function costs 3 per argument. choose() and scriptOverload() sort the scores with
 * bestFirst and walk them, running the caller's GuardTest on guarded script overloads. When
 * nothing fits as is, withConversions looks for exactly one script overload whose typed number
 * parameters accept converted numbers. The only state held is the reference to the host type
 * registry.
 */
#include "admin/script/OverloadChoice.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "admin/script/BuiltInTypes.h"
#include "admin/script/NumberType.h"

namespace script {
namespace {
// `arguments` holds converted copies only for a host function; script and bound candidates leave
// it empty.
struct Candidate {
    const Overload* overload;
    int cost;
    std::vector<Value> arguments;
};

// The best fit first; at equal fit a guarded overload before an unguarded one, then in order.
template <class T, class Cost, class Guarded>
void bestFirst(std::vector<T>* candidates, Cost cost, Guarded guarded) {
    // stable_sort keeps definition order among candidates of equal cost and equal guardedness.
    // Since true > false, guarded candidates sort first.
    std::stable_sort(candidates->begin(), candidates->end(), [&](const T& a, const T& b) {
        if (cost(a) != cost(b)) return cost(a) < cost(b);
        return guarded(a) > guarded(b);
    });
}

// A bound function is recognised by its boundFunction value holding a Function.
bool isBound(const Overload& overload) { return overload.boundFunction.kind() == Value::Kind::Function; }

// plural(1, "argument") gives "1 argument"; 0 and 2 get the plural form.
std::string plural(size_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }
}  // namespace

OverloadChoice::Choice OverloadChoice::choose(const std::vector<std::shared_ptr<const Overload>>& overloads,
                                              const std::vector<Value>& arguments, const GuardTest& guardPasses) const {
    Choice choice;
    std::vector<Candidate> candidates;
    for (const auto& overload : overloads) {
        // arityFound is set even when no candidate of this arity matches, so that mismatch() can
        // tell a wrong count from wrong types.
        if (overload->arity != arguments.size()) continue;
        choice.arityFound = true;
        if (overload->native) {
            // The arguments are copied because matchNative rewrites them in place, and the
            // originals must stay unconverted for the next overloads.
            std::vector<Value> fitted = arguments;
            const int cost = matchNative(*overload->native, &fitted);
            if (cost >= 0) candidates.push_back({overload.get(), cost, std::move(fitted)});
        } else if (isBound(*overload)) {
            // At 3 per argument a bound function costs as much as host parameters of kind Any, and
            // more than a script overload with untyped parameters, which costs 1 each.
            candidates.push_back({overload.get(), int(3 * overload->arity), {}});
        } else {
            const int cost = matchScript(*overload, arguments);
            if (cost >= 0) candidates.push_back({overload.get(), cost, {}});
        }
    }
    bestFirst(&candidates, [](const Candidate& c) { return c.cost; }, [](const Candidate& c) { return c.overload->guard() != nullptr; });
    for (Candidate& candidate : candidates) {
        const Overload& overload = *candidate.overload;
        // The first host function in sorted order is taken at once, with its converted arguments;
        // no guard is run for it here.
        if (overload.native) {
            choice.overload = &overload;
            choice.converted = std::move(candidate.arguments);
            return choice;
        }
        // A guardOnly overload is taken without running its guard here. A failed guard records
        // guardsFailed and moves on to the next candidate.
        if (overload.guard() && !overload.guardOnly && !guardPasses(overload, arguments)) {
            choice.guardsFailed = true;
            continue;
        }
        choice.overload = &overload;
        return choice;
    }
    // Conversions are tried only when some overload had the right arity. The caller must check
    // overload: `converted` may be filled even when withConversions returned null.
    if (choice.arityFound) {
        choice.overload = withConversions(overloads, arguments, &choice.converted, guardPasses);
        choice.scriptConverted = choice.overload != nullptr;
    }
    return choice;
}

const Overload* OverloadChoice::withConversions(const std::vector<std::shared_ptr<const Overload>>& overloads,
                                                const std::vector<Value>& arguments, std::vector<Value>* converted,
                                                const GuardTest& guardPasses) const {
    const Overload* found = nullptr;
    for (const auto& overload : overloads) {
        if (!overload->definition || overload->native || overload->constructor || overload->guardOnly ||
            overload->arity != arguments.size()) {
            continue;
        }
        // For a method, the object in the first slot must match the owner exactly (distance 0) and
        // is never converted.
        const size_t first = overload->owner.empty() ? 0 : 1;
        if (first && matchType(overload->owner, arguments[0]) != 0) continue;
        std::vector<Value> fitted = arguments;
        bool fits = true;
        const auto& parameters = overload->definition->parameters;
        // A parameter the argument already fits keeps the argument. Otherwise the parameter must
        // name a numeric type that takes the number: for def f(double d) called as f(2), "double"
        // refuses an int, but named("double") converts it to 2.0.
        for (size_t i = 0; i < parameters.size() && fits; ++i) {
            Value& argument = fitted[first + i];
            if (matchType(parameters[i].type, argument) >= 0) continue;
            const NumberType* wanted = NumberType::named(parameters[i].type);
            fits = wanted && argument.isNumber() && wanted->converts(argument);
            if (fits) argument = wanted->convert(argument);
        }
        if (!fits) continue;
        // Ambiguity is decided before any guard runs, so two fitting overloads give null even if
        // one of them would fail its guard.
        if (found) return nullptr;  // more than one: the call is ambiguous
        found = overload.get();
        *converted = std::move(fitted);
    }
    // The guard runs once, on the converted arguments rather than the originals.
    if (found && found->guard() && !guardPasses(*found, *converted)) return nullptr;
    return found;
}

// Returns at the first overload that passes, with no ranking. Unlike choose(), it checks a host
// function's `accepts`, and it never tries number conversions.
bool OverloadChoice::callable(const std::vector<std::shared_ptr<const Overload>>& overloads,
                              const std::vector<Value>& arguments, const GuardTest& guardPasses) const {
    for (const auto& overload : overloads) {
        if (overload->arity != arguments.size()) continue;
        if (overload->native) {
            std::vector<Value> converted = arguments;
            if (matchNative(*overload->native, &converted) < 0) continue;
            // An absent `accepts` lets any arguments through once matchNative has converted them.
            if (!overload->native->accepts || overload->native->accepts(converted)) return true;
        } else if (isBound(*overload)) {
            return true;
        } else if (matchScript(*overload, arguments) >= 0 &&
                   (!overload->guard() || overload->guardOnly || guardPasses(*overload, arguments))) {
            return true;
        }
    }
    return false;
}

// Same order as choose() but limited to script definitions. Guards are run one candidate after
// another until one passes; only then are conversions tried.
const Overload* OverloadChoice::scriptOverload(const std::vector<std::shared_ptr<const Overload>>& overloads,
                                               std::vector<Value>* arguments, const GuardTest& guardPasses) const {
    std::vector<std::pair<const Overload*, int>> candidates;
    for (const auto& overload : overloads) {
        if (!overload->definition || overload->constructor || overload->guardOnly || overload->arity != arguments->size()) continue;
        const int cost = matchScript(*overload, *arguments);
        if (cost >= 0) candidates.emplace_back(overload.get(), cost);
    }
    bestFirst(&candidates, [](const auto& c) { return c.second; }, [](const auto& c) { return c.first->guard() != nullptr; });
    for (const auto& candidate : candidates) {
        if (!candidate.first->guard() || guardPasses(*candidate.first, *arguments)) return candidate.first;
    }
    std::vector<Value> converted;
    const Overload* found = withConversions(overloads, *arguments, &converted, guardPasses);
    // The caller's arguments are replaced only when a converted overload was found.
    if (found) *arguments = std::move(converted);
    return found;
}

// The order of the checks decides the result. "Object", "Dynamic_Object" and host types are tested
// before the exact type name, and errors and numbers after it.
int OverloadChoice::matchType(const std::string& type, const Value& argument) const {
    if (type.empty()) return 0;
    const Value::Kind kind = argument.kind();
    // Any object fits "Object" at distance 1, so a parameter naming the object's own class, at
    // distance 0, ranks above it.
    if (type == "Object") return kind == Value::Kind::Object ? 1 : -1;
    // Only an object fits here: at 0 when its type name is Dynamic_Object itself, and at 1
    // otherwise. A non-object falls through to the later checks.
    if (type == "Dynamic_Object" && kind == Value::Kind::Object) return argument.typeName() == type ? 0 : 1;  // every class's base
    if (kind == Value::Kind::Host) {
        void* pointer = argument.hostPointer();
        const HostType* wanted = types_.findByName(type);
        // `pointer` is a local copy, so the host conversion is only probed here. An unknown type
        // name gives -1.
        return wanted ? HostTypeRegistry::convert(argument.hostType(), wanted, &pointer) : -1;
    }
    if (argument.typeName() == type) return 0;
    if (kind == Value::Kind::Error) return builtin::errorIs(argument.errorClass(), type) ? 1 : -1;
    if (argument.isNumber()) {
        const NumberType* named = NumberType::named(type);
        // A number fits only a name of its own kind: an int matches "int32_t" at 0 through the
        // alias, but refuses "long". Widening is left to withConversions.
        return named && named->kind == kind ? 0 : -1;
    }
    return -1;
}

// The callers have already checked arity, which covers the object slot of a method, so
// `arguments[first + i]` stays in range. A constructor has no object argument to skip. Example:
// def f(x, int y) called with an int 3 and an int 4 costs 1 + 0 = 1.
int OverloadChoice::matchScript(const Overload& overload, const std::vector<Value>& arguments) const {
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

// Costs: 0 for the exact kind, 2 for a converted number, 3 for Any, and the registry's distance
// for a host pointer. The first refused parameter gives -1; by then earlier arguments may already
// be rewritten, which is why callers pass a copy.
int OverloadChoice::matchNative(const NativeFunction& native, std::vector<Value>* arguments) const {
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
                // A signed value must lie in the int32 range, and an unsigned one must be at most
                // INT32_MAX. So unsigned_int 3000000000 is refused, while long -1 passes.
                const bool fits = isSigned ? (int64_t(bits) >= INT32_MIN && int64_t(bits) <= INT32_MAX) : bits <= uint64_t(INT32_MAX);
                if (!fits) return -1;
                argument = Value::ofInt(int32_t(int64_t(bits)));
                cost += 2;
                break;
            }
            case NativeParameter::Kind::Double:
                if (kind == Value::Kind::Double) break;
                if (!argument.isNumber()) return -1;
                // Any number, a float included, is widened through realOf.
                argument = Value::ofDouble(realOf(argument));
                cost += 2;
                break;
            case NativeParameter::Kind::SizeT:
                if (kind == Value::Kind::SizeT) break;
                if (!argument.isIntegral()) return -1;
                // The integer's 64 bits are taken as a size_t without a range check.
                argument = Value::ofSizeT(argument.asSizeT());
                cost += 2;
                break;
            case NativeParameter::Kind::Bool:
                // Bool and string parameters take only their own kind and never convert.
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
                // The argument is rewritten to the expected host type with the adjusted pointer,
                // so the function receives the base it declared.
                argument = Value::ofHost(expected, pointer);
                cost += distance;
                break;
            }
        }
    }
    return cost;
}

std::vector<std::string> OverloadChoice::parameterTypes(const Overload& overload) const {
    // The first entry is the result type, always reported as "Object".
    std::vector<std::string> types{"Object"};
    if (!overload.native && !overload.definition) {  // a bound function takes anything
        // A bound function reports arity + 1 entries, all "Object".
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
                    // A host type the registry does not know, or one without a name, is reported
                    // as "Object".
                    types.push_back(host && !host->name.empty() ? host->name : "Object");
                    break;
                }
            }
        }
        return types;
    }
    // A method lists its owner class first, for the object argument; a constructor has no such
    // argument.
    if (!overload.owner.empty() && !overload.constructor) types.push_back(overload.owner);
    for (const Parameter& parameter : overload.definition->parameters) {
        types.push_back(parameter.type.empty() ? "Object" : parameter.type);
    }
    return types;
}

// There are three messages: a wrong argument count, a guard that refused, or types that fit no
// overload. The last two list the arguments' type names joined by ", ".
std::string OverloadChoice::mismatch(const std::string& name, const Choice& choice, const std::vector<Value>& arguments) {
    if (!choice.arityFound) return "no function '" + name + "' takes " + plural(arguments.size(), "argument");
    std::string types;
    for (const Value& argument : arguments) types += (types.empty() ? "" : ", ") + argument.typeName();
    if (choice.guardsFailed) return "no guard of function '" + name + "' passes for (" + types + ")";
    return "no function '" + name + "' takes (" + types + ")";
}

}  // namespace script
