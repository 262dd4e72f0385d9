// ContainerLibrary: the standard library's container members and constructors: Vector, Map, Pair,
// Map_Pair and the range types; size, the ends, push, pop, insert, erase, at, count, contains, keys and
// values; range and retro. Their memory and work are charged to the running evaluation's budget.
// Stateless.
#pragma once

namespace script {

class Interpreter;

class ContainerLibrary {
public:
    // Adds every function to `interpreter`.
    static void install(Interpreter& interpreter);

private:
    static void containers(Interpreter& in);
    static void ranges(Interpreter& in);
};

}  // namespace script
