/*
 * Turns a script's text into tokens one at a time through next(), which tokenize() calls until the
 * End token. Each token records its line and whether a line end was skipped before it. String
 * interpolation shares three pieces of state: inString_ says the next call continues a string
 * after a ${...} closed, open_ holds one entry per unclosed ${ with its inner brace count, and
 * pending_ is a stack of tokens that next() hands out before reading further. Every error throws a
 * ScriptError naming the source and a line.
 */
#include "admin/script/Lexer.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "admin/script/ScriptError.h"

namespace script {
namespace {
// The casts keep bytes above 127 from reaching the ctype functions as negative values.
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
// long, 'll' at long long; a value no type of its suffix holds is an unsigned long.
struct LiteralType {
    Value::Kind kind;
    bool isSigned;
    // How many 'l' suffix letters the type takes; a literal with more 'l's than this skips the
    // type.
    int longs;
    // The largest value the type holds. LongLong has the same limit as Long here.
    uint64_t max;
};
// Trace: a decimal 3000000000 with no suffix skips both unsigned rows, exceeds Int's max and
// becomes Long, while 0xFFFFFFFF may use unsigned rows and becomes UnsignedInt.
const LiteralType kLiteralTypes[] = {
    {Value::Kind::Int, true, 0, uint64_t(INT32_MAX)},        {Value::Kind::UnsignedInt, false, 0, uint64_t(UINT32_MAX)},
    {Value::Kind::Long, true, 1, uint64_t(INT64_MAX)},       {Value::Kind::UnsignedLong, false, 1, UINT64_MAX},
    {Value::Kind::LongLong, true, 2, uint64_t(INT64_MAX)},   {Value::Kind::UnsignedLongLong, false, 2, UINT64_MAX},
};
}  // namespace

// Lines are counted from firstLine, so every token line and error line is offset by it.
Lexer::Lexer(std::string_view text, std::string source, int firstLine)
    : text_(text), source_(std::move(source)), line_(firstLine) {}

void Lexer::fail(const std::string& message) const { throw ScriptError(message, source_, line_); }

// The End token stays as the last element, so the vector is never empty.
std::vector<Token> Lexer::tokenize() {
    std::vector<Token> tokens;
    for (;;) {
        tokens.push_back(next());
        if (tokens.back().kind == Token::Kind::End) return tokens;
    }
}

// The flag is cleared here, so only the first token after a line end carries lineEndBefore.
Token Lexer::begin(Token::Kind kind) {
    Token made;
    made.kind = kind;
    made.line = line_;
    made.lineEndBefore = lineEnd_;
    lineEnd_ = false;
    return made;
}

Token Lexer::next() {
    // Tokens queued by stringPart come out first, the last one pushed coming out first.
    if (!pending_.empty()) {
        Token made = std::move(pending_.back());
        pending_.pop_back();
        return made;
    }
    // After the '}' that closed a ${...}, the rest of the string is read before anything else.
    if (inString_) return stringPart(false);
    for (;;) {
        skipSpaceAndComments();
        if (atEnd()) {
            // An unclosed ${ reports the line where its string opened.
            if (!open_.empty()) throw ScriptError("unterminated ${ in string", source_, open_.back().line);
            return begin(Token::Kind::End);
        }
        const char c = peek();
        if (isDigit(c)) return number();
        if (c == '.' && isDigit(peek(1))) return fraction();
        if (c == '`') return backTicked();
        if (c == '"') return stringPart(true);
        if (c == '\'') return character();
        if (c == '#') {
            Token made = annotation();
            // A # line that starts with #! is dropped and scanning goes on; any other becomes an
            // Annotation token.
            if (made.text.compare(0, 2, "#!") != 0) return made;
            continue;
        }
        if (isNameStart(c)) {
            Token made = begin(Token::Kind::Name);
            while (isNameChar(peek())) made.text += text_[pos_++];
            return made;
        }
        // Inside a ${...}, braces are counted so that the '}' of an inner block does not end the
        // interpolation. In "${ {a} }" the count goes to 1 and back to 0, and only the last '}'
        // closes. The brace is still emitted by punct().
        if (!open_.empty() && (c == '{' || c == '}')) {
            OpenInterpolation& open = open_.back();
            if (c == '}' && open.braces == 0) {
                // The end of a ${...}: the string goes on.
                ++pos_;
                stringLine_ = open.line;
                open_.pop_back();
                inString_ = true;
                return begin(Token::Kind::InterpolationClose);
            }
            open.braces += c == '{' ? 1 : -1;
        }
        return punct();
    }
}

void Lexer::skipSpaceAndComments() {
    while (!atEnd()) {
        const char c = peek();
        if (c == '\n') {
            ++line_;
            ++pos_;
            // A line comment stops before its '\n', so that line end still lands here and sets the
            // flag.
            lineEnd_ = true;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++pos_;
        } else if (c == '/' && peek(1) == '/') {
            while (!atEnd() && peek() != '\n') ++pos_;
        } else if (c == '/' && peek(1) == '*') {
            // A line end inside a block comment is part of the comment: it ends no statement.
            const int startLine = line_;
            pos_ += 2;
            while (!atEnd() && !(peek() == '*' && peek(1) == '/')) {
                if (peek() == '\n') ++line_;
                ++pos_;
            }
            // The error names the comment's first line, not the line reached at the end.
            if (atEnd()) throw ScriptError("unterminated comment", source_, startLine);
            pos_ += 2;
        } else {
            return;
        }
    }
}

Token Lexer::number() {
    Token token = begin(Token::Kind::Int);
    const size_t start = pos_;
    int base = 10;
    // The base is fixed from the prefix before any digit is read.
    if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
        base = 16;
    } else if (peek() == '0' && (peek(1) == 'b' || peek(1) == 'B')) {
        base = 2;
    } else {
        while (isDigit(peek())) ++pos_;
        // A point counts as a fraction only when a digit follows. So "1..5" gives the integer 1,
        // then the ".." punctuator.
        const bool fraction = peek() == '.' && isDigit(peek(1));
        const bool exponent = (peek() == 'e' || peek() == 'E') &&
                              (isDigit(peek(1)) || ((peek(1) == '+' || peek(1) == '-') && isDigit(peek(2))));
        if (fraction || exponent) {
            Token real = floating(start);
            // begin() inside floating() sees the flag already cleared, so the flag is copied over
            // from this token.
            real.lineEndBefore = token.lineEndBefore;
            return real;
        }
        pos_ = start;
        // A 0 followed by a digit makes the literal octal: 017 is 15, and 09 fails in digits().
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
        // The check is made before multiplying. In base 10 with digit 6, any value above
        // 1844674407370955160 would pass UINT64_MAX, so it fails instead of wrapping.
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
    // This kind is used when no allowed type holds the value, for instance a plain decimal
    // 9223372036854775808.
    token->numberKind = Value::Kind::UnsignedLong;
    for (const LiteralType& type : kLiteralTypes) {
        if (type.longs < longs || (type.isSigned && unsignedSuffix) || (!type.isSigned && !unsignedSuffix && decimal)) continue;
        if (token->number <= type.max) {
            token->numberKind = type.kind;
            return;
        }
    }
}

Token Lexer::fraction() { return floating(pos_); }  // a number written from its point on: .5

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
    Token token = begin(Token::Kind::Double);
    token.numberKind = Value::Kind::Double;
    // strtod reads exactly the span accepted by the scan above, so its end pointer is not needed.
    token.real = std::strtod(std::string(text_.substr(start, pos_ - start)).c_str(), nullptr);
    if (peek() == 'f' || peek() == 'F') {
        token.numberKind = Value::Kind::Float;
        // The value is rounded through float, so the stored double holds exactly the float's
        // value.
        token.real = double(float(token.real));
        ++pos_;
    } else if (peek() == 'l' || peek() == 'L') {
        ++pos_;  // a long double: held as a double
    }
    if (isNameChar(peek())) fail("unknown number suffix");
    return token;
}

Token Lexer::backTicked() {
    Token token = begin(Token::Kind::Name);
    ++pos_;
    while (!atEnd() && isBackTickChar(peek())) token.text += text_[pos_++];
    if (token.text.empty() || peek() != '`') fail("a back-tick holds an operator or a name: `+`");
    ++pos_;
    return token;
}

Token Lexer::annotation() {
    Token token = begin(Token::Kind::Annotation);
    while (!atEnd() && peek() != '\n') token.text += text_[pos_++];
    while (!token.text.empty() && token.text.back() == '\r') token.text.pop_back();
    if (!atEnd()) token.text += '\n';  // as the language keeps it: the line with its end
    return token;
}

char Lexer::escape(char e) {
    // \x and one or two hexadecimal digits, or one to three octal digits: the byte of that value.
    auto digitValue = [](char c, int base) {
        const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
        return v < base ? v : -1;
    };
    // A digit 8 or 9 does not start a numeric escape; it falls to the unsupported-escape error.
    if (e == 'x' || digitValue(e, 8) >= 0) {
        const int base = e == 'x' ? 16 : 8;
        int value = e == 'x' ? 0 : digitValue(e, 8);
        int digits = e == 'x' ? 0 : 1;
        // At most two hexadecimal or three octal digits are read. In "\1015" the escape is \101,
        // which is 65, and '5' stays as text.
        for (; digits < (base == 16 ? 2 : 3) && !atEnd() && digitValue(peek(), base) >= 0; ++digits) value = value * base + digitValue(text_[pos_++], base);
        // This can only happen for \x, since an octal escape starts with one digit already
        // counted.
        if (digits == 0) fail("\\x needs a hexadecimal digit in string");
        // Octal can reach \777, which is 511, so only the low byte is kept and \777 gives 0xFF.
        return char(value & 0xFF);
    }
    switch (e) {
        case '?': return '?';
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
        case '$': return '$';
        default: {
            char shown[8];
            // A byte that does not print is shown as '?' in the message.
            std::snprintf(shown, sizeof shown, "\\%c", std::isprint(static_cast<unsigned char>(e)) ? e : '?');
            fail(std::string("unsupported escape ") + shown + " in string");
        }
    }
}

Token Lexer::character() {
    Token token = begin(Token::Kind::Char);
    ++pos_;
    if (atEnd() || peek() == '\n' || peek() == '\'') fail("empty or unterminated character literal");
    char c = text_[pos_++];
    if (c == '\\') {
        if (atEnd()) fail("unterminated character literal");
        c = escape(text_[pos_++]);
    }
    if (peek() != '\'') fail("a character literal holds one character");
    ++pos_;
    // The byte is taken as unsigned, so bytes above 127 give 128 to 255 rather than negative
    // numbers.
    token.number = static_cast<unsigned char>(c);
    return token;
}

Token Lexer::stringPart(bool opening) {
    // At the opening quote (opening), or just after the '}' of a ${...}: the bytes up to the closing quote
    // or the next ${.
    Token part = begin(opening ? Token::Kind::String : Token::Kind::StringPart);
    if (opening) {
        ++pos_;
        stringLine_ = line_;
    }
    // The flag is cleared first, so the following calls read the expression's tokens until a
    // closing '}' sets it again.
    inString_ = false;
    for (;;) {
        if (atEnd()) throw ScriptError("unterminated string", source_, stringLine_);
        const char c = text_[pos_++];
        if (c == '"') {
            if (opening) return part;
            // A string continued after a ${...} ends with an InterpolationEnd queued behind its
            // last part.
            Token end = begin(Token::Kind::InterpolationEnd);
            pending_.push_back(std::move(end));
            return part;
        }
        // Lines are counted inside the string, but string errors still name the line where it
        // opened.
        if (c == '\n') ++line_;
        if (c == '\\') {
            if (atEnd()) throw ScriptError("unterminated string", source_, stringLine_);
            part.text += escape(text_[pos_++]);
        } else if (c == '$' && peek() == '{') {
            ++pos_;
            open_.push_back(OpenInterpolation{0, stringLine_});
            // Handed out in order: (start,) the part, then the opening of the expression.
            pending_.push_back(begin(Token::Kind::InterpolationOpen));
            // For a later ${ in the same string, the part goes out now and InterpolationOpen
            // follows from pending_.
            if (!opening) return part;
            part.kind = Token::Kind::StringPart;
            pending_.push_back(std::move(part));
            // On a string's first ${, InterpolationStart goes out now, then the part, then
            // InterpolationOpen, since pending_ is popped last-in first. The line-end flag moves
            // to the start token, so it is seen once.
            Token start;
            start.kind = Token::Kind::InterpolationStart;
            start.line = pending_.back().line;
            start.lineEndBefore = pending_.back().lineEndBefore;
            pending_.back().lineEndBefore = false;
            return start;
        } else {
            part.text += c;
        }
    }
}

Token Lexer::punct() {
    Token token = begin(Token::Kind::Punct);
    for (const char* p : kPunctuators) {
        const std::string_view candidate(p);
        // substr stops at the text's end, so a candidate longer than what remains simply does not
        // match.
        if (text_.substr(pos_, candidate.size()) == candidate) {
            token.text = std::string(candidate);
            pos_ += candidate.size();
            return token;
        }
    }
    char shown[16];
    // The byte is shown in hexadecimal so that a control byte or a non-ASCII byte reads plainly in
    // the message.
    std::snprintf(shown, sizeof shown, "0x%02x", static_cast<unsigned char>(peek()));
    fail(std::string("unexpected character ") + shown);
}

}  // namespace script
