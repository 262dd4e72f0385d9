// StringLibrary: the standard library's string members: substr, the find family (find of any other
// container is the prelude's: ContainerItems), the trims, c_str and data, to_upper and to_lower. Their
// work is charged to the running evaluation's budget. Stateless.
#pragma once

namespace script {

class Interpreter;

class StringLibrary {
public:
    // Adds every function to `interpreter`.
    static void install(Interpreter& interpreter);
};

}  // namespace script
