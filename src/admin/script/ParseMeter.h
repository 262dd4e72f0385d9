// ParseMeter: what reading a script text costs, counted against an evaluation's limits: a step for each
// token read and each node made, the bytes its tokens and its tree hold (with what the engine's live
// values hold already, under the memory limit), and the clock (checked every few thousand steps, as the
// evaluator does). So a hostile text, however it nests, ends within the time limit and under the memory
// limit, with an error that names the limit. Charges the running evaluation's Budget when given one (a
// text given to eval() is read inside its evaluation's budget), else a Budget of its own started at
// construction (a text parsed ahead of its evaluation, on another thread). One parse; not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "admin/script/Budget.h"
#include "admin/script/ScriptError.h"
#include "admin/script/ScriptLimits.h"

namespace script {

// The error a parse ends with when it reaches a limit (a ScriptError like any other to the host; a
// script's eval() must not catch it).
class ParseLimitError : public ScriptError {
public:
    using ScriptError::ScriptError;
};

class ParseMeter {
public:
    // A meter with a budget of its own under `limits`.
    explicit ParseMeter(const ScriptLimits& limits);
    // A meter that charges `budget` (not owned; it must outlive the meter).
    explicit ParseMeter(Budget* budget);
    ParseMeter(const ParseMeter&) = delete;
    ParseMeter& operator=(const ParseMeter&) = delete;

    // Adds `count` steps and `bytes` held; over a limit it throws ParseLimitError (`source`, `line`).
    void charge(uint64_t count, size_t bytes, const std::string& source, int line);
    // The bytes counted so far.
    size_t bytes() const { return bytes_; }

private:
    Budget own_;
    Budget* budget_;
    size_t bytes_ = 0;
};

}  // namespace script
