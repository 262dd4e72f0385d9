// FunctionalLibrary: the standard library's functional helpers over any container (ContainerItems):
// for_each, map, filter, the folds, sum and product, take and drop, reverse, concat, join, zip,
// generate_range, call and back_inserter. Their memory and work, and the calls they make, are charged to
// the running evaluation's budget. Stateless.
#pragma once

namespace script {

class Interpreter;

class FunctionalLibrary {
public:
    // Adds every function to `interpreter`.
    static void install(Interpreter& interpreter);
};

}  // namespace script
