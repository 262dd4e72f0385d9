// Token: one lexical unit of a script: an integer, a floating-point number, a character, a string, a
// name (an operator in back-ticks is a name too), a punctuator or an annotation (a line that begins
// with '#'), with the line it starts on and whether a line end stands between it and the token before.
// A string with ${...} in it comes as a run of tokens: InterpolationStart, then its literal parts
// (StringPart) and, for each ${...}, InterpolationOpen, the tokens of the expression and
// InterpolationClose, and last InterpolationEnd; so nested strings are tokens like any other and a text
// is read once, however deeply its strings nest. A plain value.
#pragma once

#include <cstdint>
#include <string>

#include "admin/script/Value.h"

namespace script {

struct Token {
    enum class Kind {
        End, Int, Double, Char, String, Name, Punct, Annotation,
        InterpolationStart, StringPart, InterpolationOpen, InterpolationClose, InterpolationEnd
    };
    Kind kind = Kind::End;
    int line = 1;
    bool lineEndBefore = false;       // a line end (outside a block comment) stands before this token
    uint64_t number = 0;              // Int: the literal's value (the sign comes from the parser);
                                      // Char: the character
    double real = 0;                  // Double: the literal's value
    Value::Kind numberKind = Value::Kind::Int;  // Int and Double: the literal's type (from its size and suffix)
    std::string text;                 // Name and Punct: the spelling; Annotation: the line, '#' included;
                                      // String and StringPart: the bytes, escapes resolved
};

}  // namespace script
