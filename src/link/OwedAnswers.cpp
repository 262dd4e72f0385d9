/*
 * Pairs each request type with the answer type it is owed in one table, with one atomic counter
 * per row. A sent request raises its row's counter. An arriving answer lowers it only while it is
 * above zero, so an answer nobody asked for is never taken as owed.
 */
#include "link/OwedAnswers.h"

#include "link/Message.h"

namespace {
// Each request answered with much, and its answer: a row's place is its kind's counter.
struct Row {
    uint8_t request;
    uint8_t answer;
};
constexpr Row rows[] = {
    {MSG_SERVER_ADMIN_REQUEST, MSG_SERVER_ADMIN_REQUEST_ACK},
    {MSG_REMOTE_EXEC_REQUEST, MSG_REMOTE_EXEC_RESPONSE},
    {MSG_LIST_REVERSE_CLIENTS, MSG_LIST_REVERSE_CLIENTS_ACK},
    {MSG_LIST_IGNORED_DEVICES, MSG_LIST_IGNORED_DEVICES_ACK},
};
static_assert(sizeof(rows) / sizeof(rows[0]) == OwedAnswers::kinds, "one counter a row");

// The row whose `field` is `type`, or -1.
int rowOf(uint8_t type, uint8_t Row::*field) {
    for (size_t row = 0; row < OwedAnswers::kinds; ++row)
        if (rows[row].*field == type) return int(row);
    return -1;
}
}  // namespace

bool OwedAnswers::isOwed(uint8_t answerType) { return rowOf(answerType, &Row::answer) >= 0; }

void OwedAnswers::asked(uint8_t type) {
    const int row = rowOf(type, &Row::request);
    if (row >= 0) owed_[size_t(row)].fetch_add(1);
}

bool OwedAnswers::answered(uint8_t answerType) {
    const int row = rowOf(answerType, &Row::answer);
    if (row < 0) return false;
    std::atomic<uint32_t>& owed = owed_[size_t(row)];
    uint32_t count = owed.load();
    // Decrements without going below zero: a failed exchange reloads count and retries. If two
    // readers both see count 1, only one exchange lands; the other reloads 0, leaves the loop and
    // returns false.
    while (count > 0 && !owed.compare_exchange_weak(count, count - 1)) {
    }
    return count > 0;
}
