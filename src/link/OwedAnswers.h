// OwedAnswers: the answers a link's server owes the client for its requests that are answered with much
// (the administration document, a remote command's answer, the lists of reverse clients and of ignored
// devices): each request sent is owed one answer of its kind. Only an owed answer may carry what its type
// may (MessageSizeLimits); one nobody asked for is held to `MessageSizeLimits::unaskedAnswer`, so a server
// (or a reverse peer) cannot make the client hold megabytes of an answer of its own accord. Which request is
// answered by which answer is one table of {request, answer} rows (OwedAnswers.cpp), a counter a row.
//
// Ownership: one per link, owned by its protocol handler.
// Threading: asked() from the thread that sends a request (the main thread), answered() from the link's
// reading thread; lock-free.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

class OwedAnswers {
public:
    // True for the answers that are owed to a request (see above).
    static bool isOwed(uint8_t answerType);
    // A message of `type` goes to the server: when it asks for such an answer, one more is owed.
    void asked(uint8_t type);
    // An answer of `answerType` arrives (its header is known): true when one was owed (it is taken).
    bool answered(uint8_t answerType);

    // The kinds of answer owed (the table's rows).
    static constexpr size_t kinds = 4;

private:
    std::array<std::atomic<uint32_t>, kinds> owed_{};  // one counter a row of the table
};
