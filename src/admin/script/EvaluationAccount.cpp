/*
 * Charges an evaluation's work and memory and raises its errors. Strings, containers, copies,
 * functions and parsed scripts are checked against the memory budget before they are counted. A
 * limit ends the evaluation through limitReached, while a fault is a ThrownValue a script can
 * catch. Containers and captured cells are recorded as weak pointers, pruned as their lists grow,
 * and emptied when the account goes, so that cycles among them are freed.
 */
#include "admin/script/EvaluationAccount.h"

#include <algorithm>
#include <utility>

namespace script {

EvaluationAccount::EvaluationAccount(const ScriptLimits& limits, const EvaluationPlace& place)
    : limits_(limits), budget_(limits), place_(place) {}

// Clearing each surviving container and cell drops the values they hold, so shared pointers that
// hold each other in a cycle are freed; expired entries are skipped.
EvaluationAccount::~EvaluationAccount() {
    for (auto& weak : aggregates_) {
        if (auto aggregate = weak.lock()) aggregate->clear();
    }
    for (auto& weak : cells_) {
        if (auto cell = weak.lock()) *cell = Value();
    }
}

void EvaluationAccount::fault(const SyntaxNode* at, const std::string& message, const char* errorClass) {
    // The error's text is made and held like any string: its bytes count as work and, while a script
    // keeps the caught error, as memory.
    if (message.size() > kLargeError && !budget_.liveRoomFor(message.size())) limitReached(at, budget_.message(Budget::Overrun::Live));
    // A 640-byte message costs kThrowSteps plus 10 steps.
    budget_.chargeQuietly(Budget::kThrowSteps + message.size() / 64);
    Value error = Value::ofError(message, errorClass);
    error.chargeTo(budget_.live());
    throw ThrownValue{std::move(error), place_.source(), EvaluationPlace::lineOf(at)};
}

void EvaluationAccount::limitReached(const SyntaxNode* at, const std::string& message) const {
    throw LimitReached{message, place_.source(), EvaluationPlace::lineOf(at)};
}

// Over maxStringBytes is a fault the script can catch; the memory check that follows is a limit it
// cannot. Room is checked for the capacity, which may exceed the size.
Value EvaluationAccount::checkedString(std::string text, const SyntaxNode* at) {
    if (text.size() > limits_.maxStringBytes) {
        fault(at, "string longer than the limit of " + std::to_string(limits_.maxStringBytes) + " bytes");
    }
    chargeBytes(text.size(), at);
    needRoom(text.capacity(), at);
    return counted(std::move(text));
}

Value EvaluationAccount::counted(std::string text) {
    Value value = Value::ofString(std::move(text));
    value.chargeTo(budget_.live());
    return value;
}

// Only runs once the list reaches its threshold; after dropping expired pointers the threshold
// becomes twice the survivors, at least 1024: 300 alive gives 1024, 900 alive gives 1800.
template <class T>
void EvaluationAccount::prune(std::vector<std::weak_ptr<T>>* list, size_t* pruneAt) {
    if (list->size() < *pruneAt) return;
    list->erase(std::remove_if(list->begin(), list->end(), [](const std::weak_ptr<T>& w) { return w.expired(); }),
                list->end());
    *pruneAt = std::max<size_t>(1024, list->size() * 2);
}

// The aggregate is counted before the memory check, so it is already counted when the limit ends
// the evaluation.
Value EvaluationAccount::registered(std::shared_ptr<Aggregate> aggregate, Value::Kind kind, const SyntaxNode* at) {
    prune(&aggregates_, &aggregatesPruneAt_);
    aggregates_.push_back(aggregate);
    aggregate->chargeTo(budget_.live());
    if (budget_.liveOver()) limitReached(at, budget_.message(Budget::Overrun::Live));
    return Value::ofAggregate(kind, std::move(aggregate));
}

Value EvaluationAccount::makeAggregate(Value::Kind kind, const SyntaxNode* at) {
    auto aggregate = std::make_shared<Aggregate>();
    if (kind == Value::Kind::Pair) aggregate->items.resize(2);
    return registered(std::move(aggregate), kind, at);
}

// Recounts the container's size through account(); a value that holds no aggregate only costs the
// step.
void EvaluationAccount::changed(const Value& aggregate, const SyntaxNode* at) {
    if (Aggregate* contents = aggregate.aggregate()) contents->account();
    if (budget_.liveOver()) limitReached(at, budget_.message(Budget::Overrun::Live));
    chargeSteps(1, at);
}

// Charged before copying: 80 items and 10 entries need their estimated bytes of room and cost 15
// steps. Items and entry values are shared, not cloned.
Value EvaluationAccount::copied(const Value& value, const SyntaxNode* at) {
    if (!value.isAggregate()) return value;
    const Aggregate& from = *value.aggregate();
    needRoom(from.estimatedBytes(), at);
    chargeSteps(from.items.size() / 8 + from.entries.size() / 2, at);
    auto copy = std::make_shared<Aggregate>();
    copy->items = from.items;
    if (from.range) copy->range = std::make_unique<RangeBounds>(*from.range);  // the same view, its own bounds
    for (const auto& entry : from.entries) copy->entry(entry.first) = entry.second;
    copy->className = from.className;
    copy->explicitAttributes = from.explicitAttributes;
    return registered(std::move(copy), value.kind(), at);
}

std::shared_ptr<Value> EvaluationAccount::cell(Value value) {
    prune(&cells_, &cellsPruneAt_);
    auto made = std::make_shared<Value>(std::move(value));
    cells_.push_back(made);
    return made;
}

// Records on the overload which live counter it was charged to and how many bytes.
void EvaluationAccount::chargeFunction(Overload* overload, size_t bytes, const SyntaxNode* at) {
    needRoom(bytes, at);
    overload->live = budget_.live();
    overload->charged = bytes;
    overload->live->add(bytes);
}

// Returns at once when the script is already counted, so a script reused by later evaluations
// counts once.
void EvaluationAccount::keepScript(const ParsedScript& script, const SyntaxNode* at) {
    if (script.live) return;
    needRoom(script.bytes, at);
    script.live = budget_.live();
    script.charged = script.bytes;
    script.live->add(script.bytes);
}

std::chrono::steady_clock::time_point EvaluationAccount::makingCopy(const SyntaxNode& at, size_t bytes) {
    needRoom(bytes, &at);
    chargeBytes(bytes, &at);
    // A small copy returns a default time point; madeCopy uses the same threshold, so that time
    // point never reaches afterCopy.
    if (bytes < kLargeCopy) return {};
    check(budget_.beforeCopy(bytes), &at);
    return std::chrono::steady_clock::now();
}

void EvaluationAccount::madeCopy(size_t bytes, std::chrono::steady_clock::time_point started) {
    if (bytes >= kLargeCopy) budget_.afterCopy(bytes, started);
}

}  // namespace script
