// SealedAnswerPicker: picks the answer of one sealed request (AnswerSeal) out of the bytes read from the shared
// response pipe, where answers follow one another, each ended by the byte 0x01: answers for other senders,
// and whatever another user writes there. An answer whose first bytes cannot begin a sealed one is skipped
// without being kept; one that grows beyond maxAnswerBytes is skipped from then on; a whole answer whose seal
// is not this request's is dropped. So memory stays bounded whatever arrives.
//
// A parser: no I/O. Not thread-safe (one sender's reading thread).
#pragma once

#include <cstddef>
#include <string>

#include "entry/AnswerSeal.h"

class SealedAnswerPicker {
public:
    static constexpr size_t maxAnswerBytes = 64u << 20;

    SealedAnswerPicker(const AnswerSeal::Key& key, std::string nonce, std::string command);

    // Takes the next bytes read. True once this request's answer is whole: `answer` then holds it (bytes
    // after it are ignored).
    bool feed(const char* data, size_t length, std::string* answer);
    // True while a sealed-looking answer is being collected (its bytes count as the answer flowing).
    bool collecting() const { return !skipping_ && !current_.empty(); }
    // Whole answers dropped so far (not this request's, or not sealed at all).
    size_t dropped() const { return dropped_; }
    // Forgets an unfinished answer (its writer went away before the terminator).
    void restart();

private:
    // One whole answer (without its terminator): true when it is ours.
    bool finish(std::string* answer);

    const AnswerSeal::Key key_;
    const std::string nonce_;
    const std::string command_;
    std::string current_;
    bool skipping_ = false;
    size_t dropped_ = 0;
};
