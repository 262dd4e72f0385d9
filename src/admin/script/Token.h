// Token: one lexical unit of a script: an integer, a floating-point number, a character, a string (with
// its interpolated pieces), a name (an operator in back-ticks is a name too), a punctuator or an
// annotation (a line that begins with '#'), with the line it starts on. A plain value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "admin/script/Value.h"

namespace script {

struct StringPiece {
    bool isExpression = false;  // false: literal bytes; true: the source text of a ${...} expression
    std::string text;
    int line = 0;               // line where the piece starts
};

struct Token {
    enum class Kind { End, Int, Double, Char, String, Name, Punct, Annotation };
    Kind kind = Kind::End;
    int line = 1;
    uint64_t number = 0;              // Int: the literal's value (the sign comes from the parser);
                                      // Char: the character
    double real = 0;                  // Double: the literal's value
    Value::Kind numberKind = Value::Kind::Int;  // Int and Double: the literal's type (from its size and suffix)
    std::string text;                 // Name and Punct: the spelling; Annotation: the line, '#' included
    std::vector<StringPiece> pieces;  // String: literal and expression pieces in order
};

}  // namespace script
