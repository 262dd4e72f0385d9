/*
 * Registers the library's reflection built-ins on an Interpreter: each add() binds a name and an
 * arity to a lambda that checks its arguments and then answers. install() runs four groups: type
 * questions, object attributes and listings, function-value inspection, and call_exists/bind.
 * Lambdas that make strings, maps or vectors capture the Interpreter by reference. They ask it for
 * room or charge steps before filling the containers they return, and they report new aggregates
 * through changed(). Type names are compared in their shown form from builtin::shownTypeName,
 * where an undefined type is named "" or "null".
 */
#include "admin/script/ReflectionLibrary.h"

#include <algorithm>
#include <string>

#include "admin/script/BuiltInTypes.h"
#include "admin/script/LibrarySupport.h"
#include "admin/script/NumberType.h"

namespace script {
namespace {
using namespace library;

// Gives call_exists arities 1 through 9 and bind arities 2 through 9.
constexpr size_t kMostArguments = 8;  // bind() and call_exists() take a function and up to this many more

// Returns the same value after the kind check, so callers read its text as the type's name.
const Value& typeArgument(const Value& value) {
    if (value.kind() != Kind::TypeInfo) refuse("a Type_Info", value);
    return value;
}

Aggregate& objectArgument(const Value& value) {
    if (value.kind() != Kind::Object) refuse("an object", value);
    return *value.aggregate();
}


// The one overload a function value stands for; a set of several has none.
const Overload* single(const FunctionSet& set) { return set.overloads().size() == 1 ? set.overloads()[0].get() : nullptr; }
}  // namespace

// Each group adds functions under distinct name and arity pairs. The two arities of type() are
// both added within types().
void ReflectionLibrary::install(Interpreter& in) {
    types(in);
    objects(in);
    functions(in);
    binding(in);
}

void ReflectionLibrary::types(Interpreter& in) {
    add(in, "type", 1, [&in](Arguments& a) {
        const std::string& name = textArgument(a[0]);
        // The name in the message is cut to 80 characters, so a huge argument cannot make a huge
        // error.
        if (!in.isTypeName(name)) throw std::runtime_error("unknown type '" + name.substr(0, 80) + "'");
        return Value::ofType(builtin::shownTypeName(name));
    });
    // type(name, false): an undefined type instead of an error when there is none of that name.
    add(in, "type", 2, [&in](Arguments& a) {
        const std::string& name = textArgument(a[0]);
        if (a[1].kind() != Kind::Bool) refuse("a bool", a[1]);
        // A known name always succeeds. Otherwise true raises the error and false yields the
        // undefined type.
        if (in.isTypeName(name)) return Value::ofType(builtin::shownTypeName(name));
        if (a[1].asBool()) throw std::runtime_error("unknown type '" + name.substr(0, 80) + "'");
        return Value::ofType("");  // what an undefined value's type is named
    });
    add(in, "Type_Info", 1, [](Arguments& a) { return typeArgument(a[0]); });
    add(in, "get_type_info", 1, [](Arguments& a) { return Value::ofType(builtin::shownTypeName(a[0])); });
    add(in, "type_match", 2, [](Arguments& a) { return Value::ofBool(builtin::shownTypeName(a[0]) == builtin::shownTypeName(a[1])); });
    add(in, "is_type", 2, [&in](Arguments& a) {
        // An undefined Type_Info has an empty name, but hasType knows that type as "null".
        if (a[1].kind() == Kind::TypeInfo) return Value::ofBool(in.hasType(a[0], a[1].text().empty() ? "null" : a[1].text()));
        return Value::ofBool(in.hasType(a[0], textArgument(a[1])));
    });
    add(in, "name", 1, [&in](Arguments& a) { return in.makeString(typeArgument(a[0]).text()); });
    add(in, "cpp_name", 1, [&in](Arguments& a) { return in.makeString(typeArgument(a[0]).text()); });
    add(in, "cpp_bare_name", 1, [&in](Arguments& a) { return in.makeString(typeArgument(a[0]).text()); });
    add(in, "bare_equal", 2, [](Arguments& a) { return Value::ofBool(typeArgument(a[0]).text() == typeArgument(a[1]).text()); });
    add(in, "is_type_undef", 1, [](Arguments& a) {
        const std::string& name = typeArgument(a[0]).text();
        // Both spellings of the undefined type count.
        return Value::ofBool(name.empty() || name == "null");
    });
    // Arithmetic means the name is one NumberType knows.
    add(in, "is_type_arithmetic", 1, [](Arguments& a) { return Value::ofBool(NumberType::named(typeArgument(a[0]).text()) != nullptr); });
    // These four always answer false, but each still refuses an argument that is not a Type_Info.
    for (const char* never : {"is_type_const", "is_type_reference", "is_type_void", "is_type_pointer"}) {
        add(in, never, 1, [](Arguments& a) {
            typeArgument(a[0]);
            return Value::ofBool(false);
        });
    }
    add(in, "is_var_null", 1, [](Arguments& a) { return Value::ofBool(a[0].isNull()); });
    // Only a value of kind Null is undefined here, while is_var_null asks isNull().
    add(in, "is_var_undef", 1, [](Arguments& a) { return Value::ofBool(a[0].kind() == Kind::Null); });
    // A value is held, not referred to (is_var_reference is false): to the language it is a pointer.
    add(in, "is_var_pointer", 1, [](Arguments&) { return Value::ofBool(true); });
    add(in, "is_var_const", 1, [](Arguments&) { return Value::ofBool(false); });
    add(in, "is_var_reference", 1, [](Arguments&) { return Value::ofBool(false); });
    // Makes an error value of class runtime_error. It does not throw; a script throws it itself.
    add(in, "runtime_error", 1, [](Arguments& a) { return Value::ofError(textArgument(a[0]), "runtime_error"); });
}

void ReflectionLibrary::objects(Interpreter& in) {
    // Dynamic_Object(name): an object whose get_type_name() is `name` (its methods those of that name);
    // a plain one has none ("").
    auto dynamicObject = [&in](const std::string& name) {
        Value object = in.makeAggregate(Kind::Object);
        object.aggregate()->className = name;
        in.changed(object);
        return object;
    };
    // With no name, the object has an empty class name and so no class methods.
    add(in, "Dynamic_Object", 0, [dynamicObject](Arguments&) { return dynamicObject(""); });
    add(in, "Dynamic_Object", 1, [dynamicObject](Arguments& a) { return dynamicObject(textArgument(a[0])); });
    add(in, "set_explicit", 2, [](Arguments& a) {
        if (a[1].kind() != Kind::Bool) refuse("a bool", a[1]);
        // An explicit object makes get_attr throw on a missing attribute instead of adding it.
        objectArgument(a[0]).explicitAttributes = a[1].asBool();
        return Value();
    });
    add(in, "is_explicit", 1, [](Arguments& a) { return Value::ofBool(objectArgument(a[0]).explicitAttributes); });
    add(in, "has_attr", 2, [&in](Arguments& a) {
        in.chargeLookup(textArgument(a[1]), objectArgument(a[0]).entries.size());
        // a[1] was checked to be text by textArgument just above, so text() is read directly here.
        return Value::ofBool(a[0].aggregate()->entries.count(a[1].text()) != 0);
    });
    // get_attr(o, name): the attribute, added undefined when the object lacks it (as reading o.name does).
    add(in, "get_attr", 2, [&in](Arguments& a) {
        Aggregate& object = objectArgument(a[0]);
        in.chargeLookup(textArgument(a[1]), object.entries.size());
        auto found = object.entries.find(textArgument(a[1]));
        if (found != object.entries.end()) return found->second;
        // Explicit objects refuse unknown attributes. Otherwise the attribute is added below as an
        // undefined entry, with room asked for its key.
        if (object.explicitAttributes) throw std::out_of_range("no attribute '" + a[1].text().substr(0, 80) + "' in " + a[0].typeName());
        in.needRoom(a[1].text().size());
        object.entry(a[1].text());
        in.changed(a[0]);
        return Value();
    });
    add(in, "get_attrs", 1, [&in](Arguments& a) {
        const Aggregate& object = objectArgument(a[0]);
        Value map = in.makeAggregate(Kind::Map);
        // Each attribute is copied into a new Map, charged a step per two entries.
        in.needRoom(object.estimatedBytes());
        in.chargeSteps(object.entries.size() / 2);
        for (const auto& entry : object.entries) map.aggregate()->entry(entry.first) = entry.second;
        in.changed(map);
        return map;
    });
    // dump_object(x): a line naming x's type, as type_name() does.
    add(in, "dump_object", 1, [&in](Arguments& a) {
        // Writes only the type name and a line ending, not the attributes.
        in.write(builtin::shownTypeName(a[0]), true);
        return Value();
    });
    // get_functions(): every function by name; get_objects(): the variables the caller sees by name.
    add(in, "get_functions", 0, [&in](Arguments&) {
        const std::vector<std::string> names = in.functionNames();
        // Room is estimated as a Value plus 64 bytes per name.
        in.needRoom(names.size() * (sizeof(Value) + 64));
        in.chargeSteps(names.size());
        Value map = in.makeAggregate(Kind::Map);
        for (const std::string& name : names) map.aggregate()->entry(name) = in.functionNamed(name);
        in.changed(map);
        return map;
    });
    add(in, "get_objects", 0, [&in](Arguments&) {
        const auto variables = in.visibleVariables();
        in.needRoom(variables.size() * (sizeof(Value) + 64));
        Value map = in.makeAggregate(Kind::Map);
        for (const auto& variable : variables) map.aggregate()->entry(variable.first) = variable.second;
        in.changed(map);
        return map;
    });
    add(in, "dump_system", 0, [&in](Arguments&) {
        for (const std::string& line : in.describeSystem()) in.write(line, true);
        return Value();
    });
}

void ReflectionLibrary::functions(Interpreter& in) {
    add(in, "get_arity", 1, [](Arguments& a) {
        const auto& overloads = functionArgument(a[0]).overloads();
        // An empty set reports 0. Overloads of differing arity report -1.
        const size_t arity = overloads.empty() ? 0 : overloads[0]->arity;
        const bool same = std::all_of(overloads.begin(), overloads.end(), [&](const auto& o) { return o->arity == arity; });
        return Value::ofInt(same ? int32_t(arity) : -1);
    });
    add(in, "get_param_types", 1, [&in](Arguments& a) {
        const FunctionSet& set = functionArgument(a[0]);
        // One "Object" is the answer when nothing better is known. A multi-overload set whose
        // arities all match gets arity plus one "Object" types, so two overloads of arity 2 give
        // three.
        std::vector<std::string> names{"Object"};
        if (const Overload* one = single(set)) {
            names = in.parameterTypes(*one);
        } else if (!set.overloads().empty()) {
            const size_t arity = set.overloads()[0]->arity;
            const bool same = std::all_of(set.overloads().begin(), set.overloads().end(), [&](const auto& o) { return o->arity == arity; });
            if (same) names.resize(arity + 1, "Object");
        }
        std::vector<Value> types;
        for (const std::string& name : names) types.push_back(Value::ofType(builtin::shownTypeName(name)));
        return vectorOf(in, std::move(types));
    });
    add(in, "has_guard", 1, [](Arguments& a) {
        const Overload* one = single(functionArgument(a[0]));
        // An overload marked guardOnly is itself a guard, so it never reports one.
        return Value::ofBool(one && one->guard() != nullptr && !one->guardOnly);  // a guard has none of its own
    });
    add(in, "get_guard", 1, [](Arguments& a) {
        const FunctionSet& set = functionArgument(a[0]);
        const Overload* one = single(set);
        // Only a single overload with its own guard has one. The result is a new overload sharing
        // that overload's script, definition, owner and captures, flagged guardOnly.
        if (!one || !one->guard() || one->guardOnly) throw std::invalid_argument("the function has no guard");
        auto guard = std::make_shared<Overload>();
        guard->name = set.name();
        guard->arity = one->arity;
        guard->script = one->script;
        guard->definition = one->definition;
        guard->owner = one->owner;
        guard->captures = one->captures;
        guard->guardOnly = true;
        return Interpreter::functionOf(set.name(), std::move(guard));
    });
    add(in, "get_contained_functions", 1, [&in](Arguments& a) {
        const FunctionSet& set = functionArgument(a[0]);
        std::vector<Value> contained;
        // A single-overload set contains no functions, so an empty Vector is returned.
        if (set.overloads().size() > 1) {
            for (const auto& overload : set.overloads()) contained.push_back(Interpreter::functionOf(set.name(), overload));
        }
        return vectorOf(in, std::move(contained));
    });
    add(in, "get_annotation", 1, [&in](Arguments& a) {
        const Overload* one = single(functionArgument(a[0]));
        // An empty string when there is no single overload or it has no definition.
        return in.makeString(one && one->definition ? one->definition->annotation : std::string());
    });
}

void ReflectionLibrary::binding(Interpreter& in) {
    for (size_t more = 0; more <= kMostArguments; ++more) {
        add(in, "call_exists", more + 1, [&in](Arguments& a) {
            // Everything after the function is passed as the trial arguments.
            return Value::ofBool(in.callable(a[0], Arguments(a.begin() + 1, a.end())));
        });
        // bind needs at least one argument besides the function, so arity 1 is only call_exists.
        if (more == 0) continue;
        // bind(f, x, _, y): a function of the placeholders' arguments, in their order.
        add(in, "bind", more + 1, [&in](Arguments& a) { return in.bindFunction(a[0], Arguments(a.begin() + 1, a.end())); });
    }
}

}  // namespace script
