// StandardLibrary: the functions every script can count on, by family: the conversions and operators of
// NumberLibrary, the questions and exceptions of ReflectionLibrary, StringLibrary, ContainerLibrary,
// FunctionalLibrary, and here output, the prelude's comparisons, globals, versions, type names, eval, JSON
// and the small number helpers (min, max, even, odd, abs). Each is a host function of the
// interpreter that takes any values and refuses the wrong kinds with an error naming itself; all the
// memory and work they do is charged to the running evaluation's budget. Stateless.
#pragma once

namespace script {

class Interpreter;

class StandardLibrary {
public:
    // Adds every function to `interpreter`.
    static void install(Interpreter& interpreter);

private:
    static void general(Interpreter& in);
};

}  // namespace script
