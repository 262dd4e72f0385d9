// TurnRules: the settings of the data-path loop's turns, in one record: how much one turn of a socket may do
// (TurnBudget), how the next turn is chosen (TurnScheduler) and how often the loop takes in news between turns
// (DataPathLoop). The loop holds one (DataPathLoop::rules()); its readers make their turns' budgets from it.
//
// Threading: a value; read anywhere.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "link/TurnBudget.h"

struct TurnRules {
    // A server link's turn: a tenth of a millisecond of the loop's time at most, so that a link that has just
    // become ready (the answer to a waiting request) waits little for the turn under way, while a turn still
    // carries many USB answers, or a large transfer in a few turns.
    TurnBudget::Limits linkTurn{1024 * 1024, 512, std::chrono::microseconds(100)};
    // The driver's turn: as many messages and as long as a link's; its bytes are not counted. What it copies
    // is the driver channel's receive stash (platform/SocketDriverUserClient): at most the stash's 64 KiB of a
    // message (a larger one's rest is received in place, into its block), counted there (copiedBytes()), and
    // bounded here by the turn's time and message count as the rest of the turn's work.
    TurnBudget::Limits driverTurn{~size_t(0), 512, std::chrono::microseconds(100)};
    // The largest USB answer a link's turn hands to the driver itself (a few tens of microseconds of the
    // loop's time at most); larger ones, and larger frames still encoded, go to the link's handler thread.
    size_t quickBytes = 64 * 1024;
    // While quiet sockets' turns follow one another, the loop takes in news at least this often, so a socket
    // that becomes ready waits for the turn under way and at most this much more.
    std::chrono::microseconds lookEvery{50};
    // A turn takes in news once it has run this long, and again each time as long, between its reads: when a
    // quiet socket has become ready meanwhile, the turn ends and that socket goes next. So a quiet socket
    // waits about this long for a busy one's turn (and the one read or item under way), not a whole turn.
    std::chrono::microseconds yieldLookEvery{20};
    // The work a turn counts: a turn that used its whole budget, and the least any turn counts.
    uint64_t wholeTurn = 1024;
    uint64_t shortTurn = 16;
    // A busy socket that is ready waits for at most this many quiet sockets' turns in a row.
    unsigned quietTurnsInARow = 16;
    // The loop forgets the counts of sockets no longer registered once in this many looks.
    unsigned forgetGoneEvery = 4096;
};
