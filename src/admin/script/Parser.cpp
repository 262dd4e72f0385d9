#include "admin/script/Parser.h"

#include <algorithm>
#include <utility>

#include "admin/script/Lexer.h"
#include "admin/script/ScriptError.h"

namespace script {

// Counts the parser's recursion; past kMaxHeight the text is refused.
class DepthGuard {
public:
    explicit DepthGuard(Parser* parser) : parser_(parser) {
        if (++parser_->depth_ > Parser::kMaxHeight) parser_->fail("script nested too deeply");
    }
    ~DepthGuard() { --parser_->depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    Parser* parser_;
};

namespace {
const char* const kReserved[] = {"def", "var", "auto", "global", "if", "else", "while", "for", "break", "continue",
                                 "return", "try", "catch", "finally", "true", "false", "fun", "class", "attr",
                                 "switch", "case", "default"};

bool isReserved(const std::string& name) {
    return std::any_of(std::begin(kReserved), std::end(kReserved), [&](const char* word) { return name == word; });
}

// Operators the language leaves out; meeting one is an error that names it.
const char* const kUnsupportedOperators[] = {"*=", "/=", "%=", ":=", "&=", "|=", "^=", "<<=", ">>=", "<<", ">>",
                                             "&", "|", "^", "~", "?", "::", "...", "@", "#", "`", "\\", "$"};

struct BinaryLevel {
    NodeKind kind;
    std::vector<const char*> operators;
};

const BinaryLevel kLevels[] = {
    {NodeKind::Or, {"||"}},
    {NodeKind::And, {"&&"}},
    {NodeKind::Binary, {"==", "!="}},
    {NodeKind::Binary, {"<=", ">=", "<", ">"}},
    {NodeKind::Binary, {"+", "-"}},
    {NodeKind::Binary, {"*", "/", "%"}},
};
constexpr int kLevelCount = int(sizeof kLevels / sizeof kLevels[0]);
}  // namespace

std::shared_ptr<const ParsedScript> Parser::parse(std::string_view text, const std::string& source) {
    Parser parser(Lexer(text, source).tokenize(), source, 0);
    auto parsed = std::make_shared<ParsedScript>();
    parsed->source = source;
    parsed->root = parser.program();
    return parsed;
}

Parser::Parser(std::vector<Token> tokens, std::string source, int depth)
    : tokens_(std::move(tokens)), source_(std::move(source)), depth_(depth) {}

void Parser::fail(const std::string& message) const { fail(message, peek().line); }

void Parser::fail(const std::string& message, int line) const { throw ScriptError(message, source_, line); }

const Token& Parser::peek(size_t ahead) const { return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)]; }

bool Parser::isPunct(const char* text, size_t ahead) const {
    const Token& token = peek(ahead);
    return token.kind == Token::Kind::Punct && token.text == text;
}

bool Parser::isName(const char* text) const { return peek().kind == Token::Kind::Name && peek().text == text; }

const Token& Parser::next() {
    const Token& token = peek();
    if (pos_ < tokens_.size() - 1) ++pos_;
    return token;
}

void Parser::expect(const char* punct) {
    if (!isPunct(punct)) {
        const Token& token = peek();
        const std::string found = token.kind == Token::Kind::End ? "end of script" : "'" + token.text + "'";
        fail(std::string("expected '") + punct + "' but found " +
             (token.kind == Token::Kind::Int ? "a number" : token.kind == Token::Kind::String ? "a string" : found));
    }
    next();
}

std::string Parser::expectName(const char* what) {
    if (peek().kind != Token::Kind::Name) fail(std::string("expected ") + what);
    if (isReserved(peek().text)) fail("'" + peek().text + "' is a reserved word");
    return next().text;
}

void Parser::skipSemicolons() {
    while (isPunct(";")) next();
}

std::unique_ptr<SyntaxNode> Parser::node(NodeKind kind, int line) {
    auto made = std::make_unique<SyntaxNode>();
    made->kind = kind;
    made->line = line;
    return made;
}

void Parser::adopt(SyntaxNode* parent, std::unique_ptr<SyntaxNode> child) {
    if (child) {
        parent->height = std::max(parent->height, child->height + 1);
        if (parent->height > kMaxHeight) fail("script nested too deeply", parent->line);
    }
    parent->children.push_back(std::move(child));
}

std::unique_ptr<SyntaxNode> Parser::program() {
    auto root = node(NodeKind::Program, 1);
    skipSemicolons();
    while (peek().kind != Token::Kind::End) {
        adopt(root.get(), statement());
        skipSemicolons();
    }
    return root;
}

std::unique_ptr<SyntaxNode> Parser::block() {
    DepthGuard guard(this);
    auto made = node(NodeKind::Block, peek().line);
    expect("{");
    skipSemicolons();
    while (!isPunct("}")) {
        if (peek().kind == Token::Kind::End) fail("missing '}'");
        adopt(made.get(), statement());
        skipSemicolons();
    }
    next();
    return made;
}

std::unique_ptr<SyntaxNode> Parser::statement() {
    DepthGuard guard(this);
    const Token& token = peek();
    const int line = token.line;
    if (token.kind == Token::Kind::Punct && token.text == "{") return block();
    if (token.kind == Token::Kind::Name) {
        const std::string& word = token.text;
        if (word == "def") return definition();
        if (word == "var" || word == "auto") return declaration(NodeKind::VarDecl);
        if (word == "global") return declaration(NodeKind::GlobalDecl);
        if (word == "if") return ifStatement();
        if (word == "while") return whileStatement();
        if (word == "for") return forStatement();
        if (word == "try") return tryStatement();
        if (word == "break" || word == "continue") {
            next();
            return node(word == "break" ? NodeKind::Break : NodeKind::Continue, line);
        }
        if (word == "return") {
            next();
            auto made = node(NodeKind::Return, line);
            const bool bare = isPunct(";") || isPunct("}") || peek().kind == Token::Kind::End;
            adopt(made.get(), bare ? nullptr : expression());
            return made;
        }
        if (word == "class") fail("classes are not supported");
        if (word == "attr") fail("attributes are not supported");
        if (word == "switch") fail("switch is not supported");
        if (word == "else") fail("'else' without 'if'");
        if (word == "catch" || word == "finally") fail("'" + word + "' without 'try'");
    }
    return expression();
}

std::unique_ptr<SyntaxNode> Parser::definition() {
    auto made = node(NodeKind::Def, next().line);
    made->text = expectName("a function name after 'def'");
    if (isPunct("::")) fail("methods of classes are not supported");
    expect("(");
    while (!isPunct(")")) {
        Parameter parameter;
        parameter.name = expectName("a parameter name");
        if (peek().kind == Token::Kind::Name) {
            parameter.type = parameter.name;
            parameter.name = expectName("a parameter name");
        }
        for (const Parameter& earlier : made->parameters) {
            if (earlier.name == parameter.name) fail("parameter '" + parameter.name + "' named twice");
        }
        made->parameters.push_back(parameter);
        if (!isPunct(",")) break;
        next();
    }
    expect(")");
    if (isPunct(":")) fail("function guards are not supported");
    adopt(made.get(), block());
    return made;
}

std::unique_ptr<SyntaxNode> Parser::declaration(NodeKind kind) {
    auto made = node(kind, next().line);
    made->text = expectName("a variable name");
    if (isPunct(":=")) fail("reference assignment ':=' is not supported");
    if (isPunct("=")) {
        next();
        adopt(made.get(), expression());
    } else {
        adopt(made.get(), nullptr);
    }
    return made;
}

std::unique_ptr<SyntaxNode> Parser::ifStatement() {
    auto made = node(NodeKind::If, next().line);
    expect("(");
    adopt(made.get(), expression());
    expect(")");
    adopt(made.get(), statement());
    skipSemicolons();
    if (isName("else")) {
        next();
        adopt(made.get(), statement());
    } else {
        adopt(made.get(), nullptr);
    }
    return made;
}

std::unique_ptr<SyntaxNode> Parser::whileStatement() {
    auto made = node(NodeKind::While, next().line);
    expect("(");
    adopt(made.get(), expression());
    expect(")");
    adopt(made.get(), statement());
    return made;
}

std::unique_ptr<SyntaxNode> Parser::forStatement() {
    auto made = node(NodeKind::For, next().line);
    expect("(");
    if (isPunct(";")) {
        adopt(made.get(), nullptr);
    } else if (isName("var") || isName("auto")) {
        adopt(made.get(), declaration(NodeKind::VarDecl));
    } else {
        adopt(made.get(), expression());
    }
    if (isPunct(":")) fail("ranged for loops are not supported");
    expect(";");
    adopt(made.get(), isPunct(";") ? nullptr : expression());
    expect(";");
    adopt(made.get(), isPunct(")") ? nullptr : expression());
    expect(")");
    adopt(made.get(), statement());
    return made;
}

std::unique_ptr<SyntaxNode> Parser::tryStatement() {
    auto made = node(NodeKind::Try, next().line);
    adopt(made.get(), block());
    skipSemicolons();
    bool handled = false;
    if (isName("catch")) {
        next();
        if (isPunct("(")) {
            next();
            made->text = expectName("a name for the caught value");
            if (peek().kind == Token::Kind::Name) fail("typed catch is not supported");
            if (isPunct(":")) fail("catch guards are not supported");
            expect(")");
        }
        adopt(made.get(), block());
        handled = true;
        skipSemicolons();
        if (isName("catch")) fail("only one catch block is supported");
    } else {
        adopt(made.get(), nullptr);
    }
    if (isName("finally")) {
        next();
        adopt(made.get(), block());
        handled = true;
    } else {
        adopt(made.get(), nullptr);
    }
    if (!handled) fail("'try' needs 'catch' or 'finally'");
    return made;
}

std::unique_ptr<SyntaxNode> Parser::expression() {
    DepthGuard guard(this);
    return assignment();
}

void Parser::rejectUnsupportedOperator() {
    if (peek().kind != Token::Kind::Punct) return;
    for (const char* op : kUnsupportedOperators) {
        if (peek().text == op) fail(std::string("operator '") + op + "' is not supported");
    }
}

std::unique_ptr<SyntaxNode> Parser::assignment() {
    auto target = binaryLevel(0);
    rejectUnsupportedOperator();
    if (isPunct("=") || isPunct("+=") || isPunct("-=")) {
        const Token& op = next();
        if (target->kind != NodeKind::Name) fail("only a variable can be assigned to", op.line);
        auto made = node(NodeKind::Assign, op.line);
        made->text = op.text;
        made->parameters.push_back({"", target->text});
        adopt(made.get(), expression());
        return made;
    }
    return target;
}

std::unique_ptr<SyntaxNode> Parser::binaryLevel(int level) {
    if (level == kLevelCount) return unary();
    auto left = binaryLevel(level + 1);
    for (;;) {
        const BinaryLevel& spec = kLevels[level];
        const char* matched = nullptr;
        for (const char* op : spec.operators) {
            if (isPunct(op)) matched = op;
        }
        if (!matched) return left;
        const int line = next().line;
        auto made = node(spec.kind, line);
        made->text = matched;
        adopt(made.get(), std::move(left));
        adopt(made.get(), binaryLevel(level + 1));
        left = std::move(made);
    }
}

std::unique_ptr<SyntaxNode> Parser::unary() {
    DepthGuard guard(this);
    const int line = peek().line;
    if (isPunct("-") && peek(1).kind == Token::Kind::Int) {
        next();
        const Token& literal = next();
        auto made = node(NodeKind::Int, line);
        made->number = int32_t(-literal.number);
        return made;
    }
    if (isPunct("-") || isPunct("!") || isPunct("+")) {
        const std::string op = next().text;
        auto operand = unary();
        if (op == "+") return operand;
        auto made = node(op == "-" ? NodeKind::Negate : NodeKind::Not, line);
        adopt(made.get(), std::move(operand));
        return made;
    }
    if (isPunct("++") || isPunct("--")) {
        const std::string op = next().text;
        auto made = node(op == "++" ? NodeKind::PreIncrement : NodeKind::PreDecrement, line);
        made->text = expectName(op == "++" ? "a variable after ++" : "a variable after --");
        return made;
    }
    return postfix();
}

std::vector<std::unique_ptr<SyntaxNode>> Parser::arguments() {
    std::vector<std::unique_ptr<SyntaxNode>> list;
    expect("(");
    while (!isPunct(")")) {
        list.push_back(expression());
        if (!isPunct(",")) break;
        next();
    }
    expect(")");
    return list;
}

std::unique_ptr<SyntaxNode> Parser::postfix() {
    auto value = primary();
    for (;;) {
        if (isPunct("(")) {
            auto made = node(NodeKind::Call, peek().line);
            adopt(made.get(), std::move(value));
            for (auto& argument : arguments()) adopt(made.get(), std::move(argument));
            value = std::move(made);
        } else if (isPunct(".")) {
            const int line = next().line;
            if (peek().kind != Token::Kind::Name) fail("expected a function name after '.'");
            const std::string name = next().text;
            if (!isPunct("(")) fail("member access '." + name + "' is not supported; call a function");
            auto made = node(NodeKind::MethodCall, line);
            made->text = name;
            adopt(made.get(), std::move(value));
            for (auto& argument : arguments()) adopt(made.get(), std::move(argument));
            value = std::move(made);
        } else if (isPunct("[")) {
            fail("indexing is not supported");
        } else if (isPunct("++") || isPunct("--")) {
            fail("postfix " + peek().text + " is not supported");
        } else {
            return value;
        }
    }
}

std::unique_ptr<SyntaxNode> Parser::primary() {
    const Token& token = peek();
    const int line = token.line;
    switch (token.kind) {
        case Token::Kind::Int: {
            if (token.number > INT32_MAX) fail("integer literal out of range");
            auto made = node(NodeKind::Int, line);
            made->number = int32_t(next().number);
            return made;
        }
        case Token::Kind::String: return stringLiteral(next());
        case Token::Kind::Name: {
            if (token.text == "true" || token.text == "false") {
                auto made = node(NodeKind::Bool, line);
                made->number = next().text == "true" ? 1 : 0;
                return made;
            }
            if (token.text == "fun") fail("lambdas are not supported");
            if (isReserved(token.text)) fail("unexpected '" + token.text + "'");
            auto made = node(NodeKind::Name, line);
            made->text = next().text;
            return made;
        }
        case Token::Kind::Punct: {
            if (token.text == "(") {
                next();
                auto inner = expression();
                expect(")");
                return inner;
            }
            if (token.text == "[") fail("vectors and maps are not supported");
            rejectUnsupportedOperator();
            fail("unexpected '" + token.text + "'");
        }
        case Token::Kind::End: fail("unexpected end of script");
    }
    fail("unexpected token");
}

std::unique_ptr<SyntaxNode> Parser::stringLiteral(const Token& token) {
    if (token.pieces.size() == 1) {
        auto made = node(NodeKind::String, token.line);
        made->literal = Value::ofString(token.pieces[0].text);
        return made;
    }
    auto made = node(NodeKind::Interpolation, token.line);
    for (const StringPiece& piece : token.pieces) {
        if (!piece.isExpression) {
            if (piece.text.empty()) continue;
            auto literal = node(NodeKind::String, piece.line);
            literal->literal = Value::ofString(piece.text);
            adopt(made.get(), std::move(literal));
            continue;
        }
        Parser inner(Lexer(piece.text, source_, piece.line).tokenize(), source_, depth_ + 1);
        if (inner.peek().kind == Token::Kind::End) fail("empty ${} in string", piece.line);
        auto value = inner.expression();
        if (inner.peek().kind != Token::Kind::End) inner.fail("unexpected '" + inner.peek().text + "' in ${}");
        adopt(made.get(), std::move(value));
    }
    return made;
}

}  // namespace script
