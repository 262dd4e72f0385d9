#include "admin/script/StandardLibrary.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "admin/script/Arithmetic.h"
#include "admin/script/BuiltInTypes.h"
#include "admin/script/ContainerItems.h"
#include "admin/script/ContainerLibrary.h"
#include "admin/script/FunctionalLibrary.h"
#include "admin/script/Interpreter.h"
#include "admin/script/JsonText.h"
#include "admin/script/LibrarySupport.h"
#include "admin/script/NumberLibrary.h"
#include "admin/script/Operator.h"
#include "admin/script/ReflectionLibrary.h"
#include "admin/script/StringLibrary.h"

namespace script {
namespace {
using namespace library;

// The name type_name() gives: an object of a script class is a Dynamic_Object.
std::string typeNameOf(const Value& v) { return builtin::shownTypeName(v); }
}  // namespace

void StandardLibrary::install(Interpreter& in) {
    NumberLibrary::install(in);
    ReflectionLibrary::install(in);
    StringLibrary::install(in);
    ContainerLibrary::install(in);
    FunctionalLibrary::install(in);
    general(in);
}

void StandardLibrary::general(Interpreter& in) {
    // Text past the output room would be refused anyway: it is not made.
    auto writer = [&in](bool endLine) {
        return [&in, endLine](Arguments& a) {
            const size_t room = size_t(std::min<uint64_t>(in.outputRoom(), SIZE_MAX - 1)) + 1;
            const bool plain = a[0].kind() == Kind::String && !in.hasScriptToString();
            in.write(plain ? a[0].text() : in.textOf(a[0], room, true), endLine);
            return Value();
        };
    };
    add(in, "print", 1, writer(true));
    add(in, "puts", 1, writer(false));
    // What print and puts write through: a string as it is.
    add(in, "println_string", 1, [&in](Arguments& a) {
        in.write(textArgument(a[0]), true);
        return Value();
    });
    add(in, "print_string", 1, [&in](Arguments& a) {
        in.write(textArgument(a[0]), false);
        return Value();
    });
    // The prelude's comparisons that take any two values: < (or >) where it applies, else the type names
    // compared; eq is == where it applies, else false.
    auto ordered = [&in](Op op, const char* name) {
        return [&in, op, name](Arguments& a) {
            const Value compare = in.functionNamed(operatorText(op));
            if (in.callable(compare, {a[0], a[1]})) return Value::ofBool(truth(in.callValue(compare, {a[0], a[1]}), name));
            const std::string left = typeNameOf(a[0]);
            const std::string right = typeNameOf(a[1]);
            return Value::ofBool(op == Op::Less ? left < right : left > right);
        };
    };
    add(in, "lt", 2, ordered(Op::Less, "lt"));
    add(in, "gt", 2, ordered(Op::Greater, "gt"));
    add(in, "eq", 2, [&in](Arguments& a) { return Value::ofBool(ContainerItems::equal(in, a[0], a[1])); });
    // new(x): a new value of x's type, made by the function its type name names (Vector(), int(), ...).
    add(in, "new", 1, [&in](Arguments& a) {
        const std::string type = typeNameOf(a[0]);
        const Value make = in.functionNamed(type);
        if (!in.callable(make, {})) throw std::invalid_argument("no function '" + type + "' makes a new " + type);
        return in.callValue(make, {});
    });
    add(in, "add_global", 2, [&in](Arguments& a) {
        in.setGlobal(textArgument(a[1]), a[0], true);
        return Value();
    });
    add(in, "add_global_const", 2, [&in](Arguments& a) {
        in.setGlobal(textArgument(a[1]), a[0], true);
        return Value();
    });
    add(in, "set_global", 2, [&in](Arguments& a) {
        in.setGlobal(textArgument(a[1]), a[0], false);
        return Value();
    });
    // The language's version, of the line this interpreter follows.
    add(in, "version_major", 0, [](Arguments&) { return Value::ofInt(5); });
    add(in, "version_minor", 0, [](Arguments&) { return Value::ofInt(8); });
    add(in, "version_patch", 0, [](Arguments&) { return Value::ofInt(6); });
    add(in, "version", 0, [&in](Arguments&) { return in.makeString("5.8.6"); });
    // An object of a script class is a Dynamic_Object to type_name; get_type_name gives its class.
    add(in, "type_name", 1, [&in](Arguments& a) { return in.makeString(typeNameOf(a[0])); });
    add(in, "get_type_name", 1, [&in](Arguments& a) {
        return in.makeString(a[0].kind() == Kind::Object ? a[0].aggregate()->className : a[0].typeName());
    });
    add(in, "function_exists", 1, [&in](Arguments& a) { return Value::ofBool(in.functionExists(textArgument(a[0]))); });
    add(in, "what", 1, [&in](Arguments& a) {
        if (a[0].kind() == Kind::Error || a[0].kind() == Kind::String) return in.makeString(a[0].text());
        refuse("a caught error", a[0]);
    });
    add(in, "eval", 1, [&in](Arguments& a) { return in.evalNested(textArgument(a[0])); });
    add(in, "from_json", 1, [&in](Arguments& a) { return JsonText::read(in, textArgument(a[0])); });
    add(in, "to_json", 1, [&in](Arguments& a) { return in.makeString(JsonText::write(in, a[0])); });
    add(in, "clone", 1, [&in](Arguments& a) { return in.stored(a[0]); });
    // The prelude's max(a, b) is a > b ? a : b, min(a, b) is a < b ? a : b.
    auto pick = [](bool larger) {
        return [larger](Arguments& a) {
            const Op op = larger ? Op::Greater : Op::Less;
            if (!Arithmetic::applies(op, a[0], a[1])) refuse("two values that compare", a[1]);
            return Arithmetic::binary(op, a[0], a[1]).asBool() ? a[0] : a[1];
        };
    };
    add(in, "max", 2, pick(true));
    add(in, "min", 2, pick(false));
    // As the prelude has them: x % 2 == 0 is even, x % 2 == 1 odd (so odd(-3) is false).
    auto parity = [](bool even) {
        return [even](Arguments& a) {
            if (!a[0].isNumber()) refuse("a number", a[0]);
            const Value rest = Arithmetic::binary(Op::Modulo, a[0], Value::ofInt(2));
            return Value::ofBool(Arithmetic::equal(rest, Value::ofInt(even ? 0 : 1)));
        };
    };
    add(in, "even", 1, parity(true));
    add(in, "odd", 1, parity(false));
    add(in, "abs", 1, [](Arguments& a) {
        if (!a[0].isNumber()) refuse("a number", a[0]);
        return Arithmetic::binary(Op::Less, a[0], Value::ofInt(0)).asBool() ? Arithmetic::unary(Op::Subtract, a[0])
                                                                          : Arithmetic::unary(Op::Add, a[0]);
    });
}

}  // namespace script
