/*
 * Parses script text into a SyntaxNode tree by recursive descent, from program() through
 * statements down to expressions ordered by the kLevels precedence table. Tokens are pulled from
 * the lexer only as needed into window_, and every token and node is charged to the ParseMeter,
 * which can throw before the tree grows past the limits. DepthGuard refuses nesting beyond the
 * stack budget measured from parse()'s frame. lineEndsMatter_ decides whether a line end ends an
 * expression, and loops_, switches_, function_ and class_ track the surrounding loop, switch,
 * function and class. Errors are thrown as ScriptError through fail().
 */
#include "admin/script/Parser.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "admin/script/Lexer.h"
#include "admin/script/NumberType.h"
#include "admin/script/Operator.h"
#include "admin/script/ScriptError.h"
#include "admin/script/StackBudget.h"

namespace script {

// Stands at each level of the parser's recursion; past the stack budget the text is refused.
class DepthGuard {
public:
    // Measures the stack used between parse()'s frame and this one, only at construction. Going
    // over throws before the parser recurses any deeper.
    explicit DepthGuard(Parser* parser) : parser_(parser) {
        const char* here = static_cast<const char*>(__builtin_frame_address(0));
        if (StackBudget::used(parser_->stackBase_, here) > parser_->stackBudget_) parser_->fail("script nested too deeply");
    }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    Parser* parser_;
};

// Sets whether line ends end expressions for its lifetime: not inside parentheses and brackets, again
// inside a block.
class LineEnds {
public:
    // Restores the outer setting when the scope ends, so a block inside parentheses inside a block
    // sees line ends as the block does, and the parentheses again after the block.
    LineEnds(Parser* parser, bool matter) : parser_(parser), saved_(parser->lineEndsMatter_) { parser->lineEndsMatter_ = matter; }
    ~LineEnds() { parser_->lineEndsMatter_ = saved_; }
    LineEnds(const LineEnds&) = delete;
    LineEnds& operator=(const LineEnds&) = delete;

private:
    Parser* parser_;
    bool saved_;
};

namespace {
// expectName refuses every word here. primary() handles true, false, fun, var and auto before its
// own reserved-word check, so those still start expressions.
const char* const kReserved[] = {"def", "var", "auto", "global", "if", "else", "while", "for", "break", "continue",
                                 "return", "try", "catch", "finally", "true", "false", "fun", "class", "attr",
                                 "switch", "case", "default"};

bool isReserved(const std::string& name) {
    return std::any_of(std::begin(kReserved), std::end(kReserved), [&](const char* word) { return name == word; });
}

// assignment() compares whole tokens, so the order of this list does not decide which operator
// matches.
const char* const kAssignments[] = {"=", ":=", "+=", "-=", "*=", "/=", "%=", "<<=", ">>=", "&=", "|=", "^="};

struct BinaryLevel {
    NodeKind kind;
    std::vector<const char*> operators;
};

// Loosest first.
const BinaryLevel kLevels[] = {
    {NodeKind::Or, {"||"}},
    {NodeKind::And, {"&&"}},
    {NodeKind::Binary, {"|"}},
    {NodeKind::Binary, {"^"}},
    {NodeKind::Binary, {"&"}},
    {NodeKind::Binary, {"==", "!="}},
    {NodeKind::Binary, {"<=", ">=", "<", ">"}},
    {NodeKind::Binary, {"<<", ">>"}},
    {NodeKind::Binary, {"+", "-"}},
    {NodeKind::Binary, {"*", "/", "%"}},
};
constexpr int kLevelCount = int(sizeof kLevels / sizeof kLevels[0]);

// What a node holds, as the allocator has it: the node, its allocation's overhead (and that of its list of
// children), and its place in its parent's list of children (which grows to twice its size).
constexpr size_t kNodeBytes = sizeof(SyntaxNode) + 64 + 2 * sizeof(std::unique_ptr<SyntaxNode>);

// Saves a value, sets it, and puts it back: a function body starts outside every loop, and names the
// function __FUNC__ gives.
template <class T>
class Reset {
public:
    // The old value is moved out and moved back in the destructor, so it is restored even when a
    // parse error unwinds.
    Reset(T* value, T now) : value_(value), saved_(std::move(*value)) { *value = std::move(now); }
    ~Reset() { *value_ = std::move(saved_); }
    Reset(const Reset&) = delete;
    Reset& operator=(const Reset&) = delete;

private:
    T* value_;
    T saved_;
};
using CounterReset = Reset<int>;
using NameReset = Reset<std::string>;
}  // namespace

// This frame is the stack base for every DepthGuard. `before` matters because a meter shared with
// a running evaluation may already hold bytes.
std::shared_ptr<const ParsedScript> Parser::parse(std::string_view text, const std::string& source, ParseMeter& meter) {
    const char* base = static_cast<const char*>(__builtin_frame_address(0));
    Parser parser(text, source, base, StackBudget::below(base), &meter);
    const size_t before = meter.bytes();
    auto parsed = std::make_shared<ParsedScript>();
    parsed->source = source;
    parsed->root = parser.program();
    // Its nodes as counted, and their names, strings and numbers: at most the text's own bytes.
    parsed->bytes = meter.bytes() - before + text.size();
    return parsed;
}

// The meter gets its own Budget with default ScriptLimits, started as it is constructed.
std::shared_ptr<const ParsedScript> Parser::parse(std::string_view text, const std::string& source) {
    ParseMeter meter{ScriptLimits()};
    return parse(text, source, meter);
}

Parser::Parser(std::string_view text, std::string source, const char* stackBase, size_t stackBudget, ParseMeter* meter)
    : lexer_(text, source), source_(std::move(source)), stackBase_(stackBase), stackBudget_(stackBudget), meter_(meter) {}

// Each token costs one step and no bytes; node() charges the bytes.
void Parser::fetch() {
    // Tokens are read as the parser needs them, a few ahead at most: a text it refuses early is not read
    // to its end, and no list of the whole text's tokens is held.
    Token token = lexer_.next();
    meter_->charge(1, 0, source_, token.line);
    if (token.kind != Token::Kind::Annotation) {
        window_.push_back(std::move(token));
        return;
    }
    // An annotation belongs to the definition after it; any other is a comment, which stands where a
    // line end does. Annotation lines that follow one another are one annotation, as the language reads
    // them.
    Token after = lexer_.next();
    meter_->charge(1, 0, source_, after.line);
    // Annotation lines that follow one another are joined by concatenating their texts.
    while (after.kind == Token::Kind::Annotation) {
        token.text += after.text;
        after = lexer_.next();
        meter_->charge(1, 0, source_, after.line);
    }
    // Only an annotation followed by def is kept. Otherwise it is dropped, and the token after it
    // is marked as starting a line, so it still separates statements.
    if (after.kind == Token::Kind::Name && after.text == "def") {
        window_.push_back(std::move(token));
    } else {
        after.lineEndBefore = true;
    }
    window_.push_back(std::move(after));
}

std::string Parser::annotations() {
    std::string text;
    while (peek().kind == Token::Kind::Annotation) text = next().text;
    return text;
}

// Reports the line of the token being looked at; the overload below takes an explicit line.
void Parser::fail(const std::string& message) { fail(message, peek().line); }

void Parser::fail(const std::string& message, int line) const { throw ScriptError(message, source_, line); }

// Fills the window up to `ahead`. Once End has been read, any further lookahead returns End
// without reading more.
const Token& Parser::peek(size_t ahead) {
    while (window_.size() <= ahead) {
        if (!window_.empty() && window_.back().kind == Token::Kind::End) return window_.back();
        fetch();
    }
    return window_[ahead];
}

bool Parser::isPunct(const char* text, size_t ahead) {
    const Token& token = peek(ahead);
    return token.kind == Token::Kind::Punct && token.text == text;
}

bool Parser::isName(const char* text, size_t ahead) {
    return peek(ahead).kind == Token::Kind::Name && peek(ahead).text == text;
}

const Token& Parser::next() {
    // The End token stays: past the end, next() gives End again.
    const Token& front = peek();
    // The token is copied into last_, so the reference returned stays valid after the window drops
    // it; it lasts until the next call to next().
    last_ = front;
    if (front.kind != Token::Kind::End) window_.pop_front();
    return last_;
}

void Parser::expect(const char* punct) {
    if (!isPunct(punct)) {
        const Token& token = peek();
        // The found token is named by its kind, e.g. "expected ')' but found a number".
        std::string found = "'" + token.text + "'";
        if (token.kind == Token::Kind::End) found = "end of script";
        if (token.kind == Token::Kind::Int || token.kind == Token::Kind::Double) found = "a number";
        if (token.kind == Token::Kind::String) found = "a string";
        if (token.kind == Token::Kind::Char) found = "a character";
        fail(std::string("expected '") + punct + "' but found " + found);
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

// True only when line ends matter here and the next token starts a new line.
bool Parser::lineBreak() { return lineEndsMatter_ && peek().lineEndBefore; }

// Decides whether "++" or "--" between operands is two signs: a ++b reads as a + (+b) and a --1 as
// a - (-1). It is refused when the next token starts a new line, is else, catch or finally, or is
// punctuation that cannot start an operand.
bool Parser::signPairBeforeOperand() {
    if (!isPunct("++") && !isPunct("--")) return false;
    const Token& after = peek(1);
    if (after.lineEndBefore) return false;
    switch (after.kind) {
        case Token::Kind::Int:
        case Token::Kind::Double:
        case Token::Kind::Char:
        case Token::Kind::String:
        case Token::Kind::InterpolationStart: return true;
        case Token::Kind::Name: return after.text != "else" && after.text != "catch" && after.text != "finally";
        case Token::Kind::Punct:
            for (const char* starts : {"(", "[", "+", "-", "!", "~", "++", "--"}) {
                if (after.text == starts) return true;
            }
            return false;
        default: return false;
    }
}

void Parser::statementEnd() {
    const Token& token = peek();
    // After a statement there must be the end, a new line, ';' or '}'.
    if (token.kind == Token::Kind::End || token.lineEndBefore || isPunct(";") || isPunct("}")) return;
    fail("two statements on one line need a ';' between them");
}

namespace {
// Statements that end with their own '}' need no line end after them; the others (expressions,
// declarations, return, break, continue) do.
bool endsItself(const SyntaxNode& statement) {
    // Each listed kind ends with a '}' of its own or of a nested block.
    switch (statement.kind) {
        case NodeKind::Def: case NodeKind::Class: case NodeKind::Attr: case NodeKind::If: case NodeKind::While:
        case NodeKind::For: case NodeKind::RangedFor: case NodeKind::Switch: case NodeKind::Try: case NodeKind::Block:
            return true;
        default: return false;
    }
}
}  // namespace

// The charge comes before the allocation, so a limit throws before the node exists.
std::unique_ptr<SyntaxNode> Parser::node(NodeKind kind, int line) {
    meter_->charge(1, kNodeBytes, source_, line);
    auto made = std::make_unique<SyntaxNode>();
    made->kind = kind;
    made->line = line;
    return made;
}

void Parser::adopt(SyntaxNode* parent, std::unique_ptr<SyntaxNode> child) {
    // A null child is still pushed, as a placeholder (a missing else, a bare return), so that
    // child positions stay fixed. height is one more than the tallest child.
    if (child) parent->height = std::max(parent->height, child->height + 1);
    parent->children.push_back(std::move(child));
}

// ---- statements ---------------------------------------------------------------------------------------

std::unique_ptr<SyntaxNode> Parser::program() {
    auto root = node(NodeKind::Program, 1);
    skipSemicolons();
    // Statements are read until the End token.
    while (peek().kind != Token::Kind::End) {
        auto made = statement();
        if (!endsItself(*made)) statementEnd();
        adopt(root.get(), std::move(made));
        skipSemicolons();
    }
    return root;
}

std::unique_ptr<SyntaxNode> Parser::block() {
    DepthGuard guard(this);
    LineEnds lineEnds(this, true);
    auto made = node(NodeKind::Block, peek().line);
    expect("{");
    skipSemicolons();
    while (!isPunct("}")) {
        // Reaching End before the closing '}' is reported as a missing brace.
        if (peek().kind == Token::Kind::End) fail("missing '}'");
        auto statement = this->statement();
        if (!endsItself(*statement)) statementEnd();
        adopt(made.get(), std::move(statement));
        skipSemicolons();
    }
    next();
    return made;
}

std::unique_ptr<SyntaxNode> Parser::loopBody() {
    // loops_ is raised only while the body is parsed, and restored afterwards.
    CounterReset inLoop(&loops_, loops_ + 1);
    return statement();
}

std::unique_ptr<SyntaxNode> Parser::functionBody() {
    // Both counters start at zero, so a break or continue in the body cannot belong to a loop
    // outside the function.
    CounterReset loops(&loops_, 0);
    CounterReset switches(&switches_, 0);
    auto body = block();
    if (body->children.empty()) {
        // A function with nothing in its body gives true, as the language's empty statement does.
        auto value = node(NodeKind::Literal, body->line);
        value->literal = Value::ofBool(true);
        adopt(body.get(), std::move(value));
    }
    return body;
}

std::unique_ptr<SyntaxNode> Parser::statement() {
    DepthGuard guard(this);
    const Token& token = peek();
    const int line = token.line;
    if (token.kind == Token::Kind::Punct && token.text == "{") return block();
    // fetch() keeps only annotations followed by def, so an annotation here always starts a
    // definition.
    if (token.kind == Token::Kind::Annotation) {
        std::string annotation = annotations();
        return definition("", std::move(annotation));
    }
    if (token.kind == Token::Kind::Name) {
        const std::string& word = token.text;
        if (word == "def") return definition("");
        if (word == "class") return classDefinition();
        if (word == "attr") return attribute("");
        if (word == "var" || word == "auto") return declaration(NodeKind::VarDecl);
        // GLOBAL is the language's other spelling of global.
        if (word == "global" || (word == "GLOBAL" && peek(1).kind == Token::Kind::Name)) return declaration(NodeKind::GlobalDecl);
        if (word == "if") return ifStatement();
        if (word == "while") return whileStatement();
        if (word == "for") return forStatement();
        if (word == "switch") return switchStatement();
        if (word == "try") return tryStatement();
        if (word == "break") {
            // break needs an enclosing loop or switch, continue a loop; both are checked at parse
            // time.
            if (loops_ == 0 && switches_ == 0) fail("'break' outside a loop or switch");
            next();
            return node(NodeKind::Break, line);
        }
        if (word == "continue") {
            if (loops_ == 0) fail("'continue' outside a loop");
            next();
            return node(NodeKind::Continue, line);
        }
        if (word == "return") {
            next();
            auto made = node(NodeKind::Return, line);
            // With nothing else on the line, the Return node gets a null child.
            const bool bare = isPunct(";") || isPunct("}") || peek().kind == Token::Kind::End || lineBreak();
            adopt(made.get(), bare ? nullptr : expression());
            return made;
        }
        // Reaching these words here means no if, try or switch consumed them.
        if (word == "else") fail("'else' without 'if'");
        if (word == "catch" || word == "finally") fail("'" + word + "' without 'try'");
        if (word == "case" || word == "default") fail("'" + word + "' outside a switch");
    }
    return expression();
}

// Two names in a row are a type and a name, so (int x, y) gives x typed int and y untyped. A
// trailing comma before ')' is accepted, and duplicate names are refused.
std::vector<Parameter> Parser::parameterList() {
    std::vector<Parameter> parameters;
    LineEnds lineEnds(this, false);
    expect("(");
    while (!isPunct(")")) {
        Parameter parameter;
        parameter.name = expectName("a parameter name");
        if (peek().kind == Token::Kind::Name) {
            parameter.type = parameter.name;
            parameter.name = expectName("a parameter name");
        }
        for (const Parameter& earlier : parameters) {
            if (earlier.name == parameter.name) fail("parameter '" + parameter.name + "' named twice");
        }
        parameters.push_back(parameter);
        if (!isPunct(",")) break;
        next();
    }
    expect(")");
    return parameters;
}

void Parser::memberName(SyntaxNode* made, const std::string& owner, const char* what) {
    made->text = expectName(what);
    made->owner = owner;
    // def Class::name outside a class sets the owner; inside a class body, '::' is an error.
    if (!isPunct("::")) return;
    if (!owner.empty()) fail("'::' inside a class");
    next();
    made->owner = made->text;
    made->text = expectName(what);
}

std::unique_ptr<SyntaxNode> Parser::definition(const std::string& owner, std::string annotation) {
    // next() consumes 'def'; on the annotation path, fetch() guarantees that 'def' comes next.
    auto made = node(NodeKind::Def, next().line);
    made->annotation = std::move(annotation);
    memberName(made.get(), owner, "a function name after 'def'");
    // __FUNC__ and __CLASS__ inside it name it.
    NameReset inFunction(&function_, made->text);
    // A definition without an owner keeps the surrounding class_ for __CLASS__.
    NameReset inClass(&class_, made->owner.empty() ? class_ : made->owner);
    // A def without parentheses has no parameters.
    made->parameters = isPunct("(") ? parameterList() : std::vector<Parameter>();
    std::unique_ptr<SyntaxNode> guard;
    if (isPunct(":")) {
        next();
        guard = expression();
    }
    adopt(made.get(), functionBody());
    // The children are always body then guard, the guard possibly null.
    adopt(made.get(), std::move(guard));
    return made;
}

std::unique_ptr<SyntaxNode> Parser::attribute(const std::string& owner) {
    // next() consumes the attr, var or auto keyword.
    auto made = node(NodeKind::Attr, next().line);
    memberName(made.get(), owner, "an attribute name");
    // At top level the attribute needs the Class::name form.
    if (made->owner.empty()) fail("an attribute needs a class: attr Class::name");
    return made;
}

std::unique_ptr<SyntaxNode> Parser::classDefinition() {
    auto made = node(NodeKind::Class, next().line);
    made->text = expectName("a class name");
    NameReset inClass(&class_, made->text);
    LineEnds lineEnds(this, true);
    expect("{");
    skipSemicolons();
    while (!isPunct("}")) {
        // A class body takes only definitions, which may be annotated, and attributes; var and
        // auto inside it also make Attr nodes.
        if (isName("def") || peek().kind == Token::Kind::Annotation) {
            std::string annotation = annotations();
            adopt(made.get(), definition(made->text, std::move(annotation)));
        } else if (isName("var") || isName("attr") || isName("auto")) {
            adopt(made.get(), attribute(made->text));
        } else {
            fail("a class holds only 'def' and 'var'");
        }
        skipSemicolons();
    }
    next();
    return made;
}

std::unique_ptr<SyntaxNode> Parser::declaration(NodeKind kind) {
    // next() consumes var, auto, global or GLOBAL.
    auto made = node(kind, next().line);
    // var &name = value: the name refers to the value's variable, as ':=' does.
    const bool reference = isPunct("&");
    if (reference) next();
    made->text = expectName("a variable name");
    // An initializer on the next line is not taken, and a missing one leaves a null child.
    // Example: var &r = x sets reference because of the '&'.
    if (!lineBreak() && (isPunct("=") || isPunct(":="))) {
        made->reference = next().text == ":=" || reference;
        adopt(made.get(), expression());
    } else {
        adopt(made.get(), nullptr);
    }
    return made;
}

std::unique_ptr<SyntaxNode> Parser::condition() {
    LineEnds lineEnds(this, false);
    expect("(");
    auto made = expression();
    expect(")");
    return made;
}

std::unique_ptr<SyntaxNode> Parser::ifStatement() {
    auto made = node(NodeKind::If, next().line);
    adopt(made.get(), condition());
    adopt(made.get(), statement());
    // Skipping semicolons lets if (a) x; else y keep its else.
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
    adopt(made.get(), condition());
    adopt(made.get(), loopBody());
    return made;
}

std::unique_ptr<SyntaxNode> Parser::forStatement() {
    const int line = next().line;
    std::unique_ptr<SyntaxNode> made;
    {
        // Line ends are ignored only in the header; the body is parsed under the outer setting.
        LineEnds lineEnds(this, false);
        made = forHeader(line);
    }
    adopt(made.get(), loopBody());
    return made;
}

std::unique_ptr<SyntaxNode> Parser::forHeader(int line) {
    expect("(");
    // for (x : range) or for (var x : range)
    const size_t nameAt = (isName("var") || isName("auto")) ? 1 : 0;
    // Two or three tokens of lookahead tell the ranged form from the classic one without
    // backtracking. For example, in for (var x : v) the token at offset 1 is the name x and offset
    // 2 holds ':'.
    if (peek(nameAt).kind == Token::Kind::Name && isPunct(":", nameAt + 1)) {
        auto made = node(NodeKind::RangedFor, line);
        if (nameAt) next();
        made->text = expectName("a loop variable");
        expect(":");
        adopt(made.get(), expression());
        expect(")");
        return made;
    }
    // The classic for always has init, condition and step children, each possibly null, and then
    // the body.
    auto made = node(NodeKind::For, line);
    if (isPunct(";")) {
        adopt(made.get(), nullptr);
    } else if (isName("var") || isName("auto")) {
        adopt(made.get(), declaration(NodeKind::VarDecl));
    } else {
        adopt(made.get(), expression());
    }
    expect(";");
    adopt(made.get(), isPunct(";") ? nullptr : expression());
    expect(";");
    adopt(made.get(), isPunct(")") ? nullptr : expression());
    expect(")");
    return made;
}

std::unique_ptr<SyntaxNode> Parser::switchStatement() {
    auto made = node(NodeKind::Switch, next().line);
    adopt(made.get(), condition());
    LineEnds lineEnds(this, true);
    expect("{");
    // switches_ is raised only while the cases are read, so a break inside a case block is
    // accepted.
    ++switches_;
    bool hadDefault = false;
    skipSemicolons();
    while (!isPunct("}")) {
        if (isName("case")) {
            // A Case node holds its condition and then its block.
            auto entry = node(NodeKind::Case, next().line);
            adopt(entry.get(), condition());
            adopt(entry.get(), block());
            adopt(made.get(), std::move(entry));
        } else if (isName("default")) {
            if (hadDefault) fail("a switch has one 'default'");
            hadDefault = true;
            auto entry = node(NodeKind::Default, next().line);
            adopt(entry.get(), block());
            adopt(made.get(), std::move(entry));
        } else {
            fail("a switch holds only 'case' and 'default'");
        }
        skipSemicolons();
    }
    --switches_;
    next();
    return made;
}

std::unique_ptr<SyntaxNode> Parser::tryStatement() {
    auto made = node(NodeKind::Try, next().line);
    adopt(made.get(), block());
    skipSemicolons();
    bool handled = false;
    // A handler is bare catch, catch (x) or catch (Type x), optionally followed by ': guard'. Its
    // children are the guard, possibly null, then the block.
    while (isName("catch")) {
        auto handler = node(NodeKind::Catch, next().line);
        std::unique_ptr<SyntaxNode> guard;
        if (isPunct("(")) {
            LineEnds lineEnds(this, false);
            next();
            Parameter caught;
            caught.name = expectName("a name for the caught value");
            if (peek().kind == Token::Kind::Name) {
                caught.type = caught.name;
                caught.name = expectName("a name for the caught value");
            }
            handler->text = caught.name;
            handler->parameters.push_back(caught);
            expect(")");
        }
        if (isPunct(":")) {
            next();
            guard = expression();
        }
        adopt(handler.get(), std::move(guard));
        adopt(handler.get(), block());
        adopt(made.get(), std::move(handler));
        handled = true;
        skipSemicolons();
    }
    if (isName("finally")) {
        auto finally = node(NodeKind::Finally, next().line);
        adopt(finally.get(), block());
        adopt(made.get(), std::move(finally));
        handled = true;
    }
    // A try with neither catch nor finally is refused.
    if (!handled) fail("'try' needs 'catch' or 'finally'");
    return made;
}

// ---- expressions --------------------------------------------------------------------------------------

std::unique_ptr<SyntaxNode> Parser::expression() {
    DepthGuard guard(this);
    return assignment();
}

// The right side recurses into expression(), so a = b = c groups as a = (b = c).
std::unique_ptr<SyntaxNode> Parser::assignment() {
    auto target = ternary();
    // A line end before the operator ends the expression here.
    if (lineBreak()) return target;
    for (const char* op : kAssignments) {
        if (!isPunct(op)) continue;
        // Whether the target can be assigned to is the evaluator's question, so that a script's try sees it.
        const Token& token = next();
        auto made = node(NodeKind::Assign, token.line);
        made->text = op;
        made->op = operatorNamed(op);
        // op is the compound operator's arithmetic, Op::Assign for '=' and Op::Reference for ':='.
        made->reference = made->op == Op::Reference;
        adopt(made.get(), std::move(target));
        adopt(made.get(), expression());
        return made;
    }
    return target;
}

std::unique_ptr<SyntaxNode> Parser::ternary() {
    auto condition = binaryLevel(0);
    // The branches are whole expressions, so a ? b : c ? d : e nests in the else branch.
    if (!isPunct("?") || lineBreak()) return condition;
    auto made = node(NodeKind::Ternary, next().line);
    adopt(made.get(), std::move(condition));
    adopt(made.get(), expression());
    expect(":");
    adopt(made.get(), expression());
    return made;
}

std::unique_ptr<SyntaxNode> Parser::binaryLevel(int level) {
    if (level == kLevelCount) return unary();
    // The loop makes each level left-associative: a - b - c gives (a - b) - c.
    auto left = binaryLevel(level + 1);
    for (;;) {
        const BinaryLevel& spec = kLevels[level];
        const char* matched = nullptr;
        for (const char* op : spec.operators) {
            if (isPunct(op)) matched = op;
        }
        // The sign-pair reading is tried only at the + and - level, identified by its first
        // operator, and only when no operator matched.
        const bool signPair = !matched && std::strcmp(spec.operators[0], "+") == 0 && signPairBeforeOperand();
        // The sign covers the whole tighter-binding operand: a --b * c gives a - (-(b * c)).
        if (signPair) matched = isPunct("++") ? "+" : "-";
        // A line end before a binary operator ends the expression, so x on one line and -1 on the
        // next are two statements.
        if (!matched || lineBreak()) return left;
        const int line = next().line;
        auto made = node(spec.kind, line);
        made->text = matched;
        made->op = operatorNamed(matched);
        adopt(made.get(), std::move(left));
        if (signPair) {
            auto sign = node(NodeKind::Unary, line);
            sign->text = matched;
            sign->op = made->op;
            adopt(sign.get(), binaryLevel(level + 1));
            adopt(made.get(), std::move(sign));
        } else {
            adopt(made.get(), binaryLevel(level + 1));
        }
        left = std::move(made);
    }
}

std::unique_ptr<SyntaxNode> Parser::unary() {
    DepthGuard guard(this);
    const int line = peek().line;
    // A minus before an integer literal becomes a negative literal in the literal's promoted type,
    // unless '[' or '.' follows the number. For a literal of kind unsigned_int 1, 0 - 1 wraps to
    // 4294967295.
    if (isPunct("-") && peek(1).kind == Token::Kind::Int && !isPunct("[", 2) && !isPunct(".", 2)) {
        next();
        const Token& literal = next();
        auto made = node(NodeKind::Literal, line);
        made->literal = NumberType::promoted(literal.numberKind).integer(uint64_t(0) - literal.number);
        return made;
    }
    if (isPunct("-") || isPunct("!") || isPunct("+") || isPunct("~")) {
        const std::string op = next().text;
        // Recursing into unary() nests repeated prefixes, so !!x applies the inner '!' first.
        auto operand = unary();
        auto made = node(NodeKind::Unary, line);
        made->text = op;
        made->op = operatorNamed(op);
        adopt(made.get(), std::move(operand));
        return made;
    }
    if (isPunct("++") || isPunct("--")) {
        const std::string op = next().text;
        auto made = node(op == "++" ? NodeKind::PreIncrement : NodeKind::PreDecrement, line);
        // Whether the operand can be incremented is left to the evaluator.
        adopt(made.get(), unary());
        return made;
    }
    return postfix();
}

std::vector<std::unique_ptr<SyntaxNode>> Parser::arguments() {
    std::vector<std::unique_ptr<SyntaxNode>> list;
    LineEnds lineEnds(this, false);
    expect("(");
    // A trailing comma before ')' is accepted.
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
    // Calls, members, indexes and postfix increments chain onto the value, as in a.b(1)[2](). A
    // line end stops the chain.
    for (;;) {
        if (lineBreak()) return value;
        if (isPunct("(")) {
            auto made = node(NodeKind::Call, peek().line);
            adopt(made.get(), std::move(value));
            for (auto& argument : arguments()) adopt(made.get(), std::move(argument));
            value = std::move(made);
        } else if (isPunct(".")) {
            const int line = next().line;
            if (peek().kind != Token::Kind::Name) fail("expected a name after '.'");
            const std::string name = next().text;
            // A name followed on the same line by '(' makes a MethodCall, with the object as its
            // first child and the arguments after it.
            auto made = node(isPunct("(") && !lineBreak() ? NodeKind::MethodCall : NodeKind::Member, line);
            made->text = name;
            adopt(made.get(), std::move(value));
            if (made->kind == NodeKind::MethodCall) {
                for (auto& argument : arguments()) adopt(made.get(), std::move(argument));
            }
            value = std::move(made);
        } else if (isPunct("[")) {
            LineEnds lineEnds(this, false);
            auto made = node(NodeKind::Index, next().line);
            adopt(made.get(), std::move(value));
            adopt(made.get(), expression());
            expect("]");
            value = std::move(made);
        } else if ((isPunct("++") || isPunct("--")) && !signPairBeforeOperand()) {
            auto made = node(next().text == "++" ? NodeKind::PostIncrement : NodeKind::PostDecrement, peek().line);
            adopt(made.get(), std::move(value));
            value = std::move(made);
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
            auto made = node(NodeKind::Literal, line);
            made->literal = NumberType::of(token.numberKind).integer(token.number);
            next();
            return made;
        }
        case Token::Kind::Double: {
            auto made = node(NodeKind::Literal, line);
            made->literal = NumberType::of(token.numberKind).real(token.real);
            next();
            return made;
        }
        case Token::Kind::Char: {
            auto made = node(NodeKind::Literal, line);
            // The character's code is cut to a char.
            made->literal = Value::ofChar(char(next().number));
            return made;
        }
        case Token::Kind::String: {
            auto made = node(NodeKind::Literal, line);
            made->literal = Value::ofString(next().text);
            return made;
        }
        case Token::Kind::InterpolationStart: return interpolation();
        case Token::Kind::StringPart:
        case Token::Kind::InterpolationOpen:
        case Token::Kind::InterpolationClose:
        // Pieces of a string outside an interpolation cannot start an expression.
        case Token::Kind::InterpolationEnd: fail("unexpected part of a string");
        case Token::Kind::Name: {
            if (token.text == "true" || token.text == "false") {
                auto made = node(NodeKind::Literal, line);
                made->literal = Value::ofBool(next().text == "true");
                return made;
            }
            if (token.text == "fun") return lambda();
            // placeName returns "" for __LINE__, which stores the line as an int; the other names
            // store their text.
            if (const char* place = placeName(token.text)) {
                auto made = node(NodeKind::Literal, line);
                if (token.text == "__LINE__") made->literal = Value::ofInt(line);
                else made->literal = Value::ofString(place);
                next();
                return made;
            }
            // A declaration is an expression too: var x = var y = 4
            if (token.text == "var" || token.text == "auto") return declaration(NodeKind::VarDecl);
            if (isReserved(token.text)) fail("unexpected '" + token.text + "'");
            auto made = node(NodeKind::Name, line);
            made->text = next().text;
            return made;
        }
        case Token::Kind::Punct: {
            // Parentheses make no node of their own; the inner expression is returned directly.
            if (token.text == "(") {
                DepthGuard guard(this);
                LineEnds lineEnds(this, false);
                next();
                auto inner = expression();
                expect(")");
                return inner;
            }
            if (token.text == "[") return bracketLiteral();
            fail("unexpected '" + token.text + "'");
        }
        case Token::Kind::End: fail("unexpected end of script");
        case Token::Kind::Annotation: fail("unexpected annotation");
    }
    fail("unexpected token");
}

const char* Parser::placeName(const std::string& name) const {
    // __LINE__, __FILE__, __FUNC__ and __CLASS__: where they stand in the text.
    if (name.size() < 8 || name.compare(0, 2, "__") != 0) return nullptr;
    if (name == "__LINE__") return "";
    if (name == "__FILE__") return source_.c_str();
    if (name == "__FUNC__") return function_.empty() ? "NOT_IN_FUNCTION" : function_.c_str();
    if (name == "__CLASS__") return class_.empty() ? "NOT_IN_CLASS" : class_.c_str();
    return nullptr;
}

std::unique_ptr<SyntaxNode> Parser::bracketLiteral() {
    DepthGuard guard(this);
    LineEnds lineEnds(this, false);
    const int line = next().line;
    // The forms are [] for an empty vector, [:] for an empty map, [a..b] for a range, and
    // otherwise a vector or a map.
    if (isPunct("]")) {
        next();
        return node(NodeKind::VectorLiteral, line);
    }
    if (isPunct(":") && isPunct("]", 1)) {
        next();
        next();
        return node(NodeKind::MapLiteral, line);
    }
    auto first = expression();
    if (isPunct("..")) {
        next();
        auto made = node(NodeKind::RangeLiteral, line);
        adopt(made.get(), std::move(first));
        adopt(made.get(), expression());
        expect("]");
        return made;
    }
    // The first element alone decides between map and vector; in a map every later element must
    // then have a ':'.
    const bool isMap = isPunct(":");
    auto made = node(isMap ? NodeKind::MapLiteral : NodeKind::VectorLiteral, line);
    for (;;) {
        adopt(made.get(), std::move(first));
        if (isMap) {
            expect(":");
            adopt(made.get(), expression());
        }
        if (!isPunct(",")) break;
        next();
        // A comma right before ']' ends the list.
        if (isPunct("]")) break;
        first = expression();
    }
    expect("]");
    return made;
}

std::unique_ptr<SyntaxNode> Parser::lambda() {
    auto made = node(NodeKind::Lambda, next().line);
    // The capture list in brackets is optional. function_ is not reset, so __FUNC__ inside a
    // lambda names the enclosing function.
    if (isPunct("[")) {
        LineEnds lineEnds(this, false);
        next();
        while (!isPunct("]")) {
            made->captures.push_back(expectName("a captured name"));
            if (!isPunct(",")) break;
            next();
        }
        expect("]");
    }
    made->parameters = parameterList();
    adopt(made.get(), functionBody());
    return made;
}

std::unique_ptr<SyntaxNode> Parser::interpolation() {
    DepthGuard guard(this);
    LineEnds lineEnds(this, false);
    auto made = node(NodeKind::Interpolation, next().line);
    for (;;) {
        const Token& token = next();
        if (token.kind == Token::Kind::InterpolationEnd) return made;
        if (token.kind == Token::Kind::StringPart) {
            // Empty string parts make no node.
            if (token.text.empty()) continue;
            auto literal = node(NodeKind::Literal, token.line);
            literal->literal = Value::ofString(token.text);
            adopt(made.get(), std::move(literal));
            continue;
        }
        // InterpolationOpen: an expression up to its InterpolationClose.
        if (peek().kind == Token::Kind::InterpolationClose) fail("empty ${} in string", token.line);
        adopt(made.get(), expression());
        // Anything but the close after the expression, as in ${a b}, is an error.
        if (peek().kind != Token::Kind::InterpolationClose) fail("unexpected '" + peek().text + "' in ${}");
        next();
    }
}

}  // namespace script
