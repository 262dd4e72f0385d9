#include "admin/script/ParseMeter.h"


namespace script {

ParseMeter::ParseMeter(const ScriptLimits& limits) : own_(limits), budget_(&own_) {
    own_.start(static_cast<const char*>(__builtin_frame_address(0)));
}

ParseMeter::ParseMeter(Budget* budget) : own_(budget->limits()), budget_(budget) {}

void ParseMeter::charge(uint64_t count, size_t bytes, const std::string& source, int line) {
    bytes_ += bytes;
    Budget::Overrun overrun = budget_->charge(count, static_cast<const char*>(__builtin_frame_address(0)));
    if (overrun == Budget::Overrun::Stack) overrun = Budget::Overrun::None;  // the parser guards its own depth
    // The tree's own bytes against the memory limit (what the engine's values hold is theirs: an engine
    // whose values hold much still reads a new text).
    if (overrun == Budget::Overrun::None && bytes_ > budget_->limits().maxLiveBytes) overrun = Budget::Overrun::Live;
    if (overrun != Budget::Overrun::None) throw ParseLimitError(budget_->message(overrun), source, line);
}

}  // namespace script
