#include "admin/script/Lexer.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "admin/script/ScriptError.h"

namespace script {
namespace {
bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Longest first, so that "==" wins over "=".
const char* const kPunctuators[] = {
    "<<=", ">>=", "...", "..", "==", "!=", "<=", ">=", "&&", "||", "++", "--", "+=", "-=", "*=", "/=", "%=", ":=", "::",
    "<<", ">>", "&=", "|=", "^=", "(", ")", "{", "}", "[", "]", ",", ";", ".", ":", "+", "-", "*", "/", "%", "=",
    "<", ">", "!", "&", "|", "^", "~", "?", "@", "\\", "$"};

// What may stand between back-ticks: an operator or a name.
bool isBackTickChar(char c) { return isNameChar(c) || std::string("+-*/%<>=!&|^~[]").find(c) != std::string::npos; }

// The integer types a literal may take, in the order tried: the first that holds the value wins. An
// unsigned type only with a 'u' suffix or for a hexadecimal, octal or binary literal; 'l' starts at
// long, 'll' at long long.
struct LiteralType {
    Value::Kind kind;
    bool isSigned;
    int longs;
    uint64_t max;
};
const LiteralType kLiteralTypes[] = {
    {Value::Kind::Int, true, 0, uint64_t(INT32_MAX)},        {Value::Kind::UnsignedInt, false, 0, uint64_t(UINT32_MAX)},
    {Value::Kind::Long, true, 1, uint64_t(INT64_MAX)},       {Value::Kind::UnsignedLong, false, 1, UINT64_MAX},
    {Value::Kind::LongLong, true, 2, uint64_t(INT64_MAX)},   {Value::Kind::UnsignedLongLong, false, 2, UINT64_MAX},
};
}  // namespace

Lexer::Lexer(std::string_view text, std::string source, int firstLine)
    : text_(text), source_(std::move(source)), line_(firstLine) {}

void Lexer::fail(const std::string& message) const { throw ScriptError(message, source_, line_); }

std::vector<Token> Lexer::tokenize() {
    std::vector<Token> tokens;
    for (;;) {
        skipSpaceAndComments();
        if (atEnd()) break;
        const char c = peek();
        if (isDigit(c)) {
            tokens.push_back(number());
        } else if (c == '`') {
            tokens.push_back(backTicked());
        } else if (c == '#') {
            Token token = annotation();
            if (token.text.compare(0, 2, "#!") != 0) tokens.push_back(std::move(token));
        } else if (c == '"') {
            tokens.push_back(string());
        } else if (c == '\'') {
            tokens.push_back(character());
        } else if (isNameStart(c)) {
            Token token;
            token.kind = Token::Kind::Name;
            token.line = line_;
            while (isNameChar(peek())) token.text += text_[pos_++];
            tokens.push_back(std::move(token));
        } else {
            tokens.push_back(punct());
        }
    }
    Token end;
    end.line = line_;
    tokens.push_back(end);
    return tokens;
}

void Lexer::skipSpaceAndComments() {
    while (!atEnd()) {
        const char c = peek();
        if (c == '\n') {
            ++line_;
            ++pos_;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++pos_;
        } else if (c == '/' && peek(1) == '/') {
            while (!atEnd() && peek() != '\n') ++pos_;
        } else if (c == '/' && peek(1) == '*') {
            const int startLine = line_;
            pos_ += 2;
            while (!atEnd() && !(peek() == '*' && peek(1) == '/')) {
                if (peek() == '\n') ++line_;
                ++pos_;
            }
            if (atEnd()) throw ScriptError("unterminated comment", source_, startLine);
            pos_ += 2;
        } else {
            return;
        }
    }
}

Token Lexer::number() {
    Token token;
    token.kind = Token::Kind::Int;
    token.line = line_;
    const size_t start = pos_;
    int base = 10;
    if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
        base = 16;
    } else if (peek() == '0' && (peek(1) == 'b' || peek(1) == 'B')) {
        base = 2;
    } else {
        while (isDigit(peek())) ++pos_;
        const bool fraction = peek() == '.' && isDigit(peek(1));
        const bool exponent = (peek() == 'e' || peek() == 'E') &&
                              (isDigit(peek(1)) || ((peek(1) == '+' || peek(1) == '-') && isDigit(peek(2))));
        if (fraction || exponent) return floating(start);
        pos_ = start;
        if (peek() == '0' && isDigit(peek(1))) base = 8;
    }
    if (base == 16 || base == 2) {
        pos_ += 2;
        if (!std::isxdigit(static_cast<unsigned char>(peek()))) fail(base == 16 ? "hexadecimal literal without digits" : "binary literal without digits");
    }
    token.number = digits(base);
    integerSuffix(&token, base == 10);
    return token;
}

uint64_t Lexer::digits(int base) {
    uint64_t value = 0;
    for (;;) {
        const char d = peek();
        int digit = -1;
        if (isDigit(d)) digit = d - '0';
        else if (base == 16 && std::isxdigit(static_cast<unsigned char>(d))) digit = std::tolower(static_cast<unsigned char>(d)) - 'a' + 10;
        if (digit < 0) break;
        if (digit >= base) fail(std::string("digit '") + d + "' in " + (base == 8 ? "an octal" : "a binary") + " literal");
        if (value > (UINT64_MAX - uint64_t(digit)) / uint64_t(base)) fail("integer literal out of range");
        value = value * uint64_t(base) + uint64_t(digit);
        ++pos_;
    }
    return value;
}

void Lexer::integerSuffix(Token* token, bool decimal) {
    bool unsignedSuffix = false;
    int longs = 0;
    for (;;) {
        const char c = char(std::tolower(static_cast<unsigned char>(peek())));
        if (c == 'u' && !unsignedSuffix) {
            unsignedSuffix = true;
        } else if (c == 'l' && longs < 2 && (longs == 0 || peek() == text_[pos_ - 1])) {
            ++longs;
        } else {
            break;
        }
        ++pos_;
    }
    if (isNameChar(peek())) fail("unknown number suffix");
    token->numberKind = Value::Kind::UnsignedLongLong;
    for (const LiteralType& type : kLiteralTypes) {
        if (type.longs < longs || (type.isSigned && unsignedSuffix) || (!type.isSigned && !unsignedSuffix && decimal)) continue;
        if (token->number <= type.max) {
            token->numberKind = type.kind;
            return;
        }
    }
}

Token Lexer::floating(size_t start) {
    if (peek() == '.') {
        ++pos_;
        while (isDigit(peek())) ++pos_;
    }
    if (peek() == 'e' || peek() == 'E') {
        ++pos_;
        if (peek() == '+' || peek() == '-') ++pos_;
        if (!isDigit(peek())) fail("exponent without digits");
        while (isDigit(peek())) ++pos_;
    }
    Token token;
    token.kind = Token::Kind::Double;
    token.line = line_;
    token.numberKind = Value::Kind::Double;
    token.real = std::strtod(std::string(text_.substr(start, pos_ - start)).c_str(), nullptr);
    if (peek() == 'f' || peek() == 'F') {
        token.numberKind = Value::Kind::Float;
        token.real = double(float(token.real));
        ++pos_;
    } else if (peek() == 'l' || peek() == 'L') {
        ++pos_;  // a long double: held as a double
    }
    if (isNameChar(peek())) fail("unknown number suffix");
    return token;
}

Token Lexer::backTicked() {
    Token token;
    token.kind = Token::Kind::Name;
    token.line = line_;
    ++pos_;
    while (!atEnd() && isBackTickChar(peek())) token.text += text_[pos_++];
    if (token.text.empty() || peek() != '`') fail("a back-tick holds an operator or a name: `+`");
    ++pos_;
    return token;
}

Token Lexer::annotation() {
    Token token;
    token.kind = Token::Kind::Annotation;
    token.line = line_;
    while (!atEnd() && peek() != '\n') token.text += text_[pos_++];
    while (!token.text.empty() && token.text.back() == '\r') token.text.pop_back();
    return token;
}

char Lexer::escape(char e) {
    switch (e) {
        case '"': return '"';
        case '\'': return '\'';
        case '\\': return '\\';
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        case 'a': return '\a';
        case 'b': return '\b';
        case 'f': return '\f';
        case 'v': return '\v';
        case '0': return '\0';
        case '$': return '$';
        default: {
            char shown[8];
            std::snprintf(shown, sizeof shown, "\\%c", std::isprint(static_cast<unsigned char>(e)) ? e : '?');
            fail(std::string("unsupported escape ") + shown + " in string");
        }
    }
}

Token Lexer::character() {
    Token token;
    token.kind = Token::Kind::Char;
    token.line = line_;
    ++pos_;
    if (atEnd() || peek() == '\n' || peek() == '\'') fail("empty or unterminated character literal");
    char c = text_[pos_++];
    if (c == '\\') {
        if (atEnd()) fail("unterminated character literal");
        c = escape(text_[pos_++]);
    }
    if (peek() != '\'') fail("a character literal holds one character");
    ++pos_;
    token.number = static_cast<unsigned char>(c);
    return token;
}

std::string Lexer::interpolation(int* startLine) {
    // At the '{' after '$': collect the expression up to the matching '}', stepping over nested strings.
    *startLine = line_;
    ++pos_;
    std::string inner;
    int depth = 1;
    bool inString = false;
    while (!atEnd()) {
        const char c = text_[pos_++];
        if (c == '\n') ++line_;
        if (inString) {
            if (c == '\\' && !atEnd()) {
                inner += c;
                inner += text_[pos_++];
                continue;
            }
            if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            return inner;
        }
        inner += c;
    }
    throw ScriptError("unterminated ${ in string", source_, *startLine);
}

Token Lexer::string() {
    Token token;
    token.kind = Token::Kind::String;
    token.line = line_;
    ++pos_;
    StringPiece literal;
    literal.line = line_;
    for (;;) {
        if (atEnd()) throw ScriptError("unterminated string", source_, token.line);
        const char c = text_[pos_++];
        if (c == '"') break;
        if (c == '\n') ++line_;
        if (c == '\\') {
            if (atEnd()) throw ScriptError("unterminated string", source_, token.line);
            literal.text += escape(text_[pos_++]);
        } else if (c == '$' && peek() == '{') {
            token.pieces.push_back(std::move(literal));
            literal = StringPiece();
            StringPiece expression;
            expression.isExpression = true;
            expression.text = interpolation(&expression.line);
            token.pieces.push_back(std::move(expression));
            literal.line = line_;
        } else {
            literal.text += c;
        }
    }
    token.pieces.push_back(std::move(literal));
    return token;
}

Token Lexer::punct() {
    Token token;
    token.kind = Token::Kind::Punct;
    token.line = line_;
    for (const char* p : kPunctuators) {
        const std::string_view candidate(p);
        if (text_.substr(pos_, candidate.size()) == candidate) {
            token.text = std::string(candidate);
            pos_ += candidate.size();
            return token;
        }
    }
    char shown[16];
    std::snprintf(shown, sizeof shown, "0x%02x", static_cast<unsigned char>(peek()));
    fail(std::string("unexpected character ") + shown);
}

}  // namespace script
