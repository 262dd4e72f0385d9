// ReflectionLibrary: the standard library's questions about values, types, objects and functions, and
// its exceptions: type(), get_type_info(), type_match(), the Type_Info members, is_var_undef() and the
// other is_var_ questions; Dynamic_Object(), set_explicit(), is_explicit(), get_attrs(), dump_object(),
// dump_system(); functions as values: bind() with the placeholder `_`, get_arity(), get_param_types(),
// has_guard(), get_guard(), get_contained_functions(), get_annotation(), call_exists(); runtime_error().
// Stateless.
#pragma once

namespace script {

class Interpreter;

class ReflectionLibrary {
public:
    // Adds every function to `interpreter`.
    static void install(Interpreter& interpreter);

private:
    static void types(Interpreter& in);
    static void objects(Interpreter& in);
    static void functions(Interpreter& in);
    static void binding(Interpreter& in);
};

}  // namespace script
