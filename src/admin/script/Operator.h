// Operator: the language's operators as one enum, resolved from their spelling once, by the parser (and
// by the library when it registers an operator as a function), so that nothing compares operator texts
// while a script runs. Constants and pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace script {

enum class Op {
    None,
    Add, Subtract, Multiply, Divide, Modulo,           // + - * / %  (+ and - also as prefixes)
    BitAnd, BitOr, BitXor, ShiftLeft, ShiftRight,      // & | ^ << >>
    Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual,
    Not, BitNot,                                       // ! ~ (prefixes)
    LogicalAnd, LogicalOr,                             // && ||
    Assign, Reference                                  // = :=
};

// The operator spelled `text` ("+", "<=", "+=" gives Add: a compound assignment's arithmetic), or None.
Op operatorNamed(std::string_view text);
// The spelling of an operator as a function name ("+"); "" for None.
const char* operatorText(Op op);
// Whether the operator compares (== != < <= > >=).
inline bool isComparison(Op op) { return op >= Op::Equal && op <= Op::GreaterEqual; }
// How many operators there are (for tables indexed by Op).
constexpr size_t kOperatorCount = size_t(Op::Reference) + 1;

}  // namespace script
