// Lexer: turns script text into tokens. Does no I/O; every byte is untrusted: anything outside the
// language is a ScriptError naming what it found, never a crash. One lexer per text; not thread-safe.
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

    // Every token of the text, ending with one End token. Throws ScriptError on bad input.
    std::vector<Token> tokenize();

private:
    void skipSpaceAndComments();
    Token number();
    uint64_t digits(int base);
    void integerSuffix(Token* token, bool decimal);
    Token floating(size_t start);
    Token backTicked();
    Token annotation();
    Token character();
    char escape(char e);
    Token string();
    Token punct();
    std::string interpolation(int* startLine);
    [[noreturn]] void fail(const std::string& message) const;

    char peek(size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
    bool atEnd() const { return pos_ >= text_.size(); }

    std::string_view text_;
    std::string source_;
    size_t pos_ = 0;
    int line_;
};

}  // namespace script
