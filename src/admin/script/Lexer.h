// Lexer: turns script text into tokens. Does no I/O; every byte is untrusted: anything outside the
// language is a ScriptError naming what it found, never a crash. It reads the text once, left to right,
// without recursion (strings nested in ${...} are tracked on a stack of its own), so its work is linear
// in the text. One lexer per text; not thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "admin/script/Token.h"

namespace script {

class Lexer {
public:
    // `source` names the text in errors; `firstLine` is the line number of the text's first byte.
    Lexer(std::string_view text, std::string source, int firstLine = 1);

    // The next token; after the last one, End tokens. Throws ScriptError on bad input.
    Token next();
    // Every token of the text, ending with one End token. Throws ScriptError on bad input.
    std::vector<Token> tokenize();

private:
    void skipSpaceAndComments();
    Token number();
    uint64_t digits(int base);
    void integerSuffix(Token* token, bool decimal);
    Token floating(size_t start);
    Token fraction();
    Token backTicked();
    Token annotation();
    Token character();
    char escape(char e);
    Token stringPart(bool opening);
    Token punct();
    // A token of `kind` at the current line, carrying whether a line end came before it.
    Token begin(Token::Kind kind);
    [[noreturn]] void fail(const std::string& message) const;

    char peek(size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
    bool atEnd() const { return pos_ >= text_.size(); }

    // One open ${...}: the braces opened inside it so far, and the line of its string (for errors).
    struct OpenInterpolation {
        int braces = 0;
        int line = 0;
    };

    std::string_view text_;
    std::string source_;
    size_t pos_ = 0;
    int line_;
    bool lineEnd_ = false;            // a line end was skipped since the last token
    bool inString_ = false;           // the next token continues a string after a ${...}
    int stringLine_ = 0;              // where that string began
    std::vector<OpenInterpolation> open_;
    std::vector<Token> pending_;      // tokens made ahead (a string part and what follows it)
};

}  // namespace script
