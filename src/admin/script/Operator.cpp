/*
 * Maps operator spellings to Op values and back through the single table kSpellings, searched
 * linearly in both directions. operatorNamed also reads a compound assignment by dropping its
 * trailing '='.
 */
#include "admin/script/Operator.h"

namespace script {
namespace {
struct Spelling {
    Op op;
    const char* text;
};
// Each Op except None appears exactly once, so operatorText finds one spelling. The prefix forms
// of + and - share the Add and Subtract entries.
const Spelling kSpellings[] = {
    {Op::Add, "+"},         {Op::Subtract, "-"},    {Op::Multiply, "*"},       {Op::Divide, "/"},
    {Op::Modulo, "%"},      {Op::BitAnd, "&"},      {Op::BitOr, "|"},          {Op::BitXor, "^"},
    {Op::ShiftLeft, "<<"},  {Op::ShiftRight, ">>"}, {Op::Equal, "=="},         {Op::NotEqual, "!="},
    {Op::Less, "<"},        {Op::LessEqual, "<="},  {Op::Greater, ">"},        {Op::GreaterEqual, ">="},
    {Op::Not, "!"},         {Op::BitNot, "~"},      {Op::LogicalAnd, "&&"},    {Op::LogicalOr, "||"},
    {Op::Assign, "="},      {Op::Reference, ":="},
};
}  // namespace

Op operatorNamed(std::string_view text) {
    for (const Spelling& s : kSpellings) {
        if (text == s.text) return s.op;
    }
    // A compound assignment names the operator it applies: "+=" is Add.
    if (text.size() >= 2 && text.back() == '=' && text != "==" && text != "!=" && text != "<=" && text != ">=") {
        const Op inner = operatorNamed(text.substr(0, text.size() - 1));
        if (inner != Op::Assign && inner != Op::Not && inner != Op::BitNot && inner != Op::LogicalAnd &&
            inner != Op::LogicalOr && !isComparison(inner)) {
            return inner;
        }
    }
    return Op::None;
}

const char* operatorText(Op op) {
    for (const Spelling& s : kSpellings) {
        if (s.op == op) return s.text;
    }
    // None, like any Op absent from the table, gives the empty string.
    return "";
}

}  // namespace script
