// Parser: script text to a syntax tree. Does no I/O, so tests and the fuzzer feed it bytes directly.
// Anything outside the language (floats, vectors, maps, classes, lambdas, guards, unknown operators) is a
// ScriptError naming it. Nesting is bounded, so no input can exhaust the stack. Not thread-safe.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "admin/script/SyntaxNode.h"
#include "admin/script/Token.h"

namespace script {

class Parser {
public:
    // The deepest a tree may grow, and the deepest the parser may recurse.
    static constexpr int kMaxHeight = 400;

    // Parses a whole text; throws ScriptError.
    static std::shared_ptr<const ParsedScript> parse(std::string_view text, const std::string& source);

private:
    Parser(std::vector<Token> tokens, std::string source, int depth);

    std::unique_ptr<SyntaxNode> program();
    std::unique_ptr<SyntaxNode> statement();
    std::unique_ptr<SyntaxNode> block();
    std::unique_ptr<SyntaxNode> definition();
    std::unique_ptr<SyntaxNode> declaration(NodeKind kind);
    std::unique_ptr<SyntaxNode> ifStatement();
    std::unique_ptr<SyntaxNode> whileStatement();
    std::unique_ptr<SyntaxNode> forStatement();
    std::unique_ptr<SyntaxNode> tryStatement();
    std::unique_ptr<SyntaxNode> expression();
    std::unique_ptr<SyntaxNode> assignment();
    std::unique_ptr<SyntaxNode> binaryLevel(int level);
    std::unique_ptr<SyntaxNode> unary();
    std::unique_ptr<SyntaxNode> postfix();
    std::unique_ptr<SyntaxNode> primary();
    std::unique_ptr<SyntaxNode> stringLiteral(const Token& token);
    std::vector<std::unique_ptr<SyntaxNode>> arguments();

    std::unique_ptr<SyntaxNode> node(NodeKind kind, int line);
    void adopt(SyntaxNode* parent, std::unique_ptr<SyntaxNode> child);
    void rejectUnsupportedOperator();

    const Token& peek(size_t ahead = 0) const;
    bool isPunct(const char* text, size_t ahead = 0) const;
    bool isName(const char* text) const;
    const Token& next();
    void expect(const char* punct);
    std::string expectName(const char* what);
    void skipSemicolons();
    [[noreturn]] void fail(const std::string& message) const;
    [[noreturn]] void fail(const std::string& message, int line) const;

    std::vector<Token> tokens_;
    std::string source_;
    size_t pos_ = 0;
    int depth_;
    friend class DepthGuard;
};

}  // namespace script
