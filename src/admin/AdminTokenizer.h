// AdminTokenizer: the string tokenizer an administration document's script makes with StringTokenizer():
// splits a text at any of a set of delimiter characters, as the toolkit's tokenizer does in its default
// mode: when every delimiter is white space (iswspace) runs of delimiters count as one and no empty token
// is given; otherwise each delimiter ends a token, so empty tokens are given too (a text that is nothing
// but delimiters gives one empty token; none is given after a last delimiter). Characters, not bytes: the
// text and delimiters are wide strings (the host converts them). Unlike the toolkit's, it goes through its
// text once in all however many delimiters it has and however it is asked: a delimiter is found by a byte
// table (or a sorted list past the first 256), and the look-ahead for more tokens remembers how far it saw.
// Owns its copies of the text and delimiters. No I/O; the main thread (where the script runs).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

class AdminTokenizer {
public:
    AdminTokenizer(std::wstring text, const std::wstring& delimiters);

    // Whether nextToken() has a token to give.
    bool hasMoreTokens();
    // The next token; empty when there is none.
    std::wstring nextToken();
    // The bytes its text and delimiters take, for the host's count of what scripts hold.
    size_t bytes() const { return (text_.size() + delimiterCount_) * sizeof(wchar_t); }

private:
    bool isDelimiter(wchar_t c) const;
    // The first character at or after the position that is not a delimiter; the text's size when none.
    size_t firstNonDelimiter();

    std::wstring text_;
    std::array<bool, 256> lowDelimiters_{};  // delimiters below 256, by character
    std::vector<wchar_t> highDelimiters_;     // the others, sorted
    size_t delimiterCount_ = 0;
    bool emptyTokens_ = false;                // false: runs of white space delimiters count as one
    size_t position_ = 0;                     // where the next token starts
    size_t seen_ = 0;                         // firstNonDelimiter()'s last answer (delimiters from position_ to it)
};
