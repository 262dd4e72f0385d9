// Parser: script text to a syntax tree. Does no I/O, so tests and the fuzzer feed it bytes directly.
// Anything outside the language is a ScriptError naming it, with its line. Nesting goes as deep as the
// calling thread's stack allows (StackBudget) and ends with "script nested too deeply", so no input can
// exhaust the stack; the work is linear in the text and counted by a ParseMeter (steps, bytes, time)
// against the evaluation's limits. Operators are resolved to their Op here, once. Not thread-safe.
//
// Line ends: as in the language, a line end ends an expression statement unless the line stops where
// the expression cannot (after a binary operator, '=', ',', an opening bracket); so a line that begins
// with '-', '++', '(' or '[' starts a new statement instead of going on with the one before. Inside
// parentheses and brackets (argument lists, conditions, literals) line ends are plain white space. Two
// expression statements on one line need a ';' between them.
//
// Tree shapes (children in order; absent optional parts are null):
//   Def: body, guard (text: name, owner: class or type for methods and constructors, parameters,
//        annotation: the '#' line before it)
//   Class: its Def and Attr nodes (text: name)        Attr: (text: name, owner: class)
//   If: condition, then, else       While: condition, body       For: init, condition, step, body
//   RangedFor: range, body (text: the loop variable)  Return: value
//   Try: body, Catch..., Finally    Catch: guard, block (text: name, parameters: its type)
//   Switch: value, Case... Default  Case: value, block            Default: block
//   Lambda: body (captures, parameters)   Assign: target, value (text: operator)
//   Call: callee, arguments...      MethodCall: object, arguments... (text: name)
//   Member: object (text: name)     Index: container, index       Ternary: condition, then, else
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "admin/script/Lexer.h"
#include "admin/script/ParseMeter.h"
#include "admin/script/ScriptLimits.h"
#include "admin/script/SyntaxNode.h"
#include "admin/script/Token.h"

namespace script {

class Parser {
public:
    // Parses a whole text, its work counted by `meter`; throws ScriptError.
    static std::shared_ptr<const ParsedScript> parse(std::string_view text, const std::string& source, ParseMeter& meter);
    // The same under the default limits (for tests and the fuzzer).
    static std::shared_ptr<const ParsedScript> parse(std::string_view text, const std::string& source);

private:
    // `stackBase` and `stackBudget`: where the stack measure starts and how much of it the parse may use.
    Parser(std::string_view text, std::string source, const char* stackBase, size_t stackBudget, ParseMeter* meter);
    // Reads one more token into the window (with the annotations that belong to a definition).
    void fetch();

    std::unique_ptr<SyntaxNode> program();
    std::unique_ptr<SyntaxNode> statement();
    std::unique_ptr<SyntaxNode> block();
    std::unique_ptr<SyntaxNode> definition(const std::string& owner, std::string annotation = "");
    std::string annotations();
    std::unique_ptr<SyntaxNode> classDefinition();
    std::unique_ptr<SyntaxNode> attribute(const std::string& owner);
    // Reads `name` or `Class::name` into text and owner (inside a class, `owner` is already known).
    void memberName(SyntaxNode* made, const std::string& owner, const char* what);
    std::unique_ptr<SyntaxNode> declaration(NodeKind kind);
    std::unique_ptr<SyntaxNode> ifStatement();
    std::unique_ptr<SyntaxNode> whileStatement();
    std::unique_ptr<SyntaxNode> forStatement();
    std::unique_ptr<SyntaxNode> forHeader(int line);
    // '(' expression ')', line ends in it being white space.
    std::unique_ptr<SyntaxNode> condition();
    std::unique_ptr<SyntaxNode> switchStatement();
    std::unique_ptr<SyntaxNode> tryStatement();
    std::unique_ptr<SyntaxNode> expression();
    std::unique_ptr<SyntaxNode> assignment();
    std::unique_ptr<SyntaxNode> ternary();
    std::unique_ptr<SyntaxNode> binaryLevel(int level);
    std::unique_ptr<SyntaxNode> unary();
    std::unique_ptr<SyntaxNode> postfix();
    std::unique_ptr<SyntaxNode> primary();
    std::unique_ptr<SyntaxNode> bracketLiteral();
    std::unique_ptr<SyntaxNode> lambda();
    std::unique_ptr<SyntaxNode> interpolation();
    // What __LINE__ (""), __FILE__, __FUNC__ or __CLASS__ stand for here; null for any other name.
    const char* placeName(const std::string& name) const;
    // Whether a line end that matters stands before the next token (it ends the expression).
    bool lineBreak();
    // After an expression statement: its end (';', a line end, '}' or the end of the text) must follow.
    void statementEnd();
    std::vector<std::unique_ptr<SyntaxNode>> arguments();
    std::vector<Parameter> parameterList();
    std::unique_ptr<SyntaxNode> loopBody();
    std::unique_ptr<SyntaxNode> functionBody();

    std::unique_ptr<SyntaxNode> node(NodeKind kind, int line);
    void adopt(SyntaxNode* parent, std::unique_ptr<SyntaxNode> child);

    // The token `ahead` places on (read when needed); End past the end.
    const Token& peek(size_t ahead = 0);
    bool isPunct(const char* text, size_t ahead = 0);
    // Whether "++" or "--" stands here before an operand on its line: then it is the binary '+' (or '-')
    // and a prefix '+' (or '-') of that operand, as the language reads `a++ + 1`, not an increment.
    bool signPairBeforeOperand();
    bool isName(const char* text, size_t ahead = 0);
    const Token& next();
    void expect(const char* punct);
    std::string expectName(const char* what);
    void skipSemicolons();
    [[noreturn]] void fail(const std::string& message);
    [[noreturn]] void fail(const std::string& message, int line) const;

    Lexer lexer_;
    std::deque<Token> window_;  // tokens read and not yet taken
    Token last_;                // the token next() gave last
    std::string source_;
    const char* stackBase_;
    size_t stackBudget_;
    ParseMeter* meter_;
    bool lineEndsMatter_ = true;  // false inside parentheses and brackets
    int loops_ = 0;     // loops around the current statement, within the current function
    int switches_ = 0;  // switch statements around it, within the current function
    std::string function_;  // the function being read ("" outside one)
    std::string class_;     // the class being read ("" outside one)
    friend class DepthGuard;
    friend class LineEnds;
};

}  // namespace script
