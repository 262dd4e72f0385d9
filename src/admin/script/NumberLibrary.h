// NumberLibrary: the standard library's conversions: for every numeric type T of the language (int,
// unsigned_int, long, unsigned_long, long_long, unsigned_long_long, size_t, char, int8_t ... uint16_t,
// float, double and the fixed-width names of the same types) the constructor T(x) and to_T(x), from a
// number (as C++ converts it) or from a string's text; to_string, string(), to_bool; and the operators
// as functions (`+`, `<`, `!`, ...), so that a back-ticked operator is a function value. Stateless.
#pragma once

namespace script {

class Interpreter;

class NumberLibrary {
public:
    // Adds every function to `interpreter`.
    static void install(Interpreter& interpreter);

private:
    static void conversions(Interpreter& in);
    static void operators(Interpreter& in);
};

}  // namespace script
