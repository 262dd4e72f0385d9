// StandardLibrary: the functions every script can count on: string members, container members, ranges,
// functional helpers, output and eval, with the conversions and operators of NumberLibrary and the
// questions and exceptions of ReflectionLibrary. Each is a host function of the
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
    static void ranges(Interpreter& in);
    static void strings(Interpreter& in);
    static void containers(Interpreter& in);
    static void functional(Interpreter& in);
    static void general(Interpreter& in);
};

}  // namespace script
