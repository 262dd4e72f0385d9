// Token: one lexical unit of a script: an integer, a floating-point number, a character, a string (with
// its interpolated pieces), a name or a punctuator, with the line it starts on. A plain value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace script {

struct StringPiece {
    bool isExpression = false;  // false: literal bytes; true: the source text of a ${...} expression
    std::string text;
    int line = 0;               // line where the piece starts
};

struct Token {
    enum class Kind { End, Int, Double, Char, String, Name, Punct };
    Kind kind = Kind::End;
    int line = 1;
    int64_t number = 0;               // Int: the literal's value (0 .. 2^31, the sign comes from the parser);
                                      // Char: the character
    double real = 0;                  // Double: the literal's value
    std::string text;                 // Name and Punct: the spelling
    std::vector<StringPiece> pieces;  // String: literal and expression pieces in order
};

}  // namespace script
