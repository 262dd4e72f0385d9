/*
 * Splits the response-pipe stream at each 0x01 byte and tests each whole answer against this
 * request's key, nonce and command. restart and finish both end the current answer; each counts it
 * as dropped when it is not taken.
 */
#include "entry/SealedAnswerPicker.h"

#include <cstring>
#include <utility>

namespace {
constexpr char kTerminator = 0x01;
}

SealedAnswerPicker::SealedAnswerPicker(const AnswerSeal::Key& key, std::string nonce, std::string command)
    : key_(key), nonce_(std::move(nonce)), command_(std::move(command)) {}

void SealedAnswerPicker::restart() {
    // An answer counts as dropped only when some of it had arrived or was being skipped.
    if (skipping_ || !current_.empty()) ++dropped_;
    current_.clear();
    skipping_ = false;
}

bool SealedAnswerPicker::finish(std::string* answer) {
    // A skipped answer is never opened; an empty one still goes to openAnswer.
    const bool ours = !skipping_ && AnswerSeal::openAnswer(key_, nonce_, command_, current_, answer);
    if (!ours) ++dropped_;
    current_.clear();
    skipping_ = false;
    return ours;
}

bool SealedAnswerPicker::feed(const char* data, size_t length, std::string* answer) {
    while (length > 0) {
        const char* end = static_cast<const char*>(std::memchr(data, kTerminator, length));
        // Without a terminator, the whole chunk belongs to the current answer, and the loop
        // returns to wait for more bytes.
        const size_t piece = end ? static_cast<size_t>(end - data) : length;
        if (!skipping_) {
            const size_t before = current_.size();
            current_.append(data, piece);
            // Only the first bytes decide whether it can be sealed; they were checked as they came.
            if (before < AnswerSeal::answerPrefixBytes &&
                !AnswerSeal::mayBeSealed(current_.data(), current_.size()))
                skipping_ = true;
            if (current_.size() > maxAnswerBytes) skipping_ = true;
            // Swapping with an empty string frees the buffer, not just its contents.
            if (skipping_) std::string().swap(current_);
        }
        if (!end) return false;
        if (finish(answer)) return true;
        // Example: "ab\x01cd" takes a piece of 2 and finishes "ab"; when that is not ours, it
        // carries on at "cd" with length 2.
        data += piece + 1;
        length -= piece + 1;
    }
    return false;
}
