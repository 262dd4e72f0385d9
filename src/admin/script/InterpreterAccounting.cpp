/*
 * Meters a running evaluation: steps, bytes, live memory, output and copy time are charged to
 * budget_, and a check that finds a limit passed ends the evaluation by throwing. Two kinds of end
 * are kept apart: fault throws a ThrownValue carrying a script error value, while limitReached
 * throws LimitReached. Values are charged as they are made, and output reaches print_ a line at a
 * time, with an unfinished line held in pendingOutput_.
 */
#include "admin/script/Interpreter.h"
#include "admin/script/InterpreterInternals.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "admin/script/Arithmetic.h"
#include "admin/script/NativeBinding.h"
#include "admin/script/NumberType.h"
#include "admin/script/ParseMeter.h"
#include "admin/script/Parser.h"
#include "admin/script/ScriptError.h"
#include "admin/script/StackBudget.h"
#include "admin/script/StandardLibrary.h"
#include "admin/script/ValueText.h"

namespace script {
using namespace internal;

// Accounting: the budget of the running evaluation, the errors that end it, and the values it counts as
// they are made (strings, containers, copies, text, output).

void Interpreter::fault(const SyntaxNode* at, const std::string& message, const char* errorClass) const {
    // Throwing has a fixed step cost, charged through chargeQuietly, whose result is not passed to
    // checkBudget, so no limit check is made on it here before the error is thrown.
    const_cast<Budget&>(budget_).chargeQuietly(Budget::kThrowSteps);
    throw ThrownValue{Value::ofError(message, errorClass), current_ ? current_->source : "", at ? at->line : 0};
}

void Interpreter::limitReached(const SyntaxNode* at, const std::string& message) const {
    // Unlike fault, no error value is made and no steps are charged; the line is 0 when no node is
    // given.
    throw LimitReached{message, current_ ? current_->source : "", at ? at->line : 0};
}

void Interpreter::step(const SyntaxNode& at) {
    checkBudget(budget_.charge(1, static_cast<const char*>(__builtin_frame_address(0))), &at);
}

void Interpreter::chargeBytes(size_t bytes, const SyntaxNode* at) {
    // One step per 64 bytes, rounded down: 200 bytes cost 3 steps, anything under 64 costs none.
    checkBudget(budget_.charge(bytes / 64, static_cast<const char*>(__builtin_frame_address(0))), at);
}

void Interpreter::chargeSteps(uint64_t count) {
    checkBudget(budget_.charge(count, static_cast<const char*>(__builtin_frame_address(0))), here());
}

void Interpreter::chargeOutput(size_t bytes) {
    if (entryDepth_ == 0) return;
    checkBudget(budget_.chargeOutput(bytes), here());
}

void Interpreter::excludeFromClock(std::chrono::steady_clock::duration waited) {
    // Time spent waiting is added to the deadline so it does not count against the time limit, but
    // only while entryDepth_ is above zero.
    if (entryDepth_ > 0) budget_.extendDeadline(waited);
}

Value Interpreter::checkedString(std::string text, const SyntaxNode* at) {
    // Too long a string is a script error through fault, while no room in live memory is a
    // LimitReached; the live check uses the capacity, which may exceed the size.
    if (text.size() > limits_.maxStringBytes) {
        fault(at, "string longer than the limit of " + std::to_string(limits_.maxStringBytes) + " bytes");
    }
    chargeBytes(text.size(), at);
    if (!budget_.liveRoomFor(text.capacity())) limitReached(at, budget_.message(Budget::Overrun::Live));
    Value value = Value::ofString(std::move(text));
    value.chargeTo(budget_.live());
    return value;
}

Value Interpreter::makeString(std::string text) { return checkedString(std::move(text), here()); }

Value Interpreter::registered(std::shared_ptr<Aggregate> aggregate, Value::Kind kind) {
    // aggregates_ holds weak pointers; expired ones are dropped only when the list reaches
    // aggregatesPruneAt_, and the next threshold is twice the survivors but at least 1024: 1024
    // entries with 800 alive prune next at 1600, with 300 alive next at 1024.
    if (aggregates_.size() >= aggregatesPruneAt_) {
        aggregates_.erase(std::remove_if(aggregates_.begin(), aggregates_.end(),
                                         [](const std::weak_ptr<Aggregate>& w) { return w.expired(); }),
                          aggregates_.end());
        aggregatesPruneAt_ = std::max<size_t>(1024, aggregates_.size() * 2);
    }
    aggregates_.push_back(aggregate);
    // Charged first and checked after, so an aggregate over the limit is already registered and
    // counted when LimitReached is thrown.
    aggregate->chargeTo(budget_.live());
    if (budget_.liveOver()) limitReached(here(), budget_.message(Budget::Overrun::Live));
    return Value::ofAggregate(kind, std::move(aggregate));
}

Value Interpreter::makeAggregate(Value::Kind kind) {
    auto aggregate = std::make_shared<Aggregate>();
    if (kind == Value::Kind::Pair) aggregate->items.resize(2);
    return registered(std::move(aggregate), kind);
}

void Interpreter::needRoom(size_t bytes) {
    if (!budget_.liveRoomFor(bytes)) limitReached(here(), budget_.message(Budget::Overrun::Live));
}

void Interpreter::changed(const Value& aggregate) { changedAt(aggregate, here()); }

void Interpreter::changedAt(const Value& aggregate, const SyntaxNode* at) {
    if (Aggregate* contents = aggregate.aggregate()) contents->account();
    if (budget_.liveOver()) limitReached(at, budget_.message(Budget::Overrun::Live));
    checkBudget(budget_.charge(1, static_cast<const char*>(__builtin_frame_address(0))), at);
}

Value Interpreter::stored(const Value& value) {
    // An object is copied too (its attributes as stored values hold them), as a declaration clones it.
    if (!value.isAggregate() || value.kind() == Value::Kind::Range) return value;
    const Aggregate& from = *value.aggregate();
    const size_t bytes = from.estimatedBytes();
    if (!budget_.liveRoomFor(bytes)) limitReached(here(), budget_.message(Budget::Overrun::Live));
    // One step per 8 items and one per 2 entries: 80 items and 10 entries cost 15 steps.
    chargeSteps(from.items.size() / 8 + from.entries.size() / 2);
    auto copy = std::make_shared<Aggregate>();
    copy->items = from.items;
    for (const auto& entry : from.entries) copy->entry(entry.first) = entry.second;
    copy->className = from.className;
    copy->explicitAttributes = from.explicitAttributes;
    return registered(std::move(copy), value.kind());
}

std::string Interpreter::textOf(const Value& value, size_t limit) {
    // Text built piece by piece costs more than copied bytes: a step per 8 bytes.
    size_t charged = 0;
    ValueText::Custom custom;
    // A script-defined to_string is used only when scriptToString_ is set.
    if (scriptToString_) custom = [this](const Value& v, std::string* text) { return scriptText(v, text); };
    std::string text = ValueText::of(value, std::min(limit, limits_.maxStringBytes), [&](size_t length) {
        // Each report charges the growth since the last one, rounded down: reports at 20 and 50
        // bytes charge 2 then 3 steps.
        chargeSteps((length - charged) / 8);
        charged = length;
    }, custom);
    // Charges whatever the reports did not, so text built without reports is still charged.
    chargeSteps((text.size() - charged) / 8);
    return text;
}

void Interpreter::write(const std::string& text, bool endLine) {
    // Output is charged before printing, counting the newline an endLine write adds.
    chargeOutput(text.size() + (endLine ? 1 : 0));
    size_t start = 0;
    // Each complete line goes to print_ with the held text in front: holding "a" and writing "b",
    // a newline and "c" prints "ab" and holds "c".
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        print_(pendingOutput_ + text.substr(start, end - start));
        pendingOutput_.clear();
        start = end + 1;
    }
    pendingOutput_.append(text, start, std::string::npos);
    if (endLine) {
        // An endLine write prints the held text even when it is empty.
        print_(pendingOutput_);
        pendingOutput_.clear();
    }
}

void Interpreter::flushOutput() {
    if (pendingOutput_.empty()) return;
    print_(pendingOutput_);
    pendingOutput_.clear();
}

bool Interpreter::scriptText(const Value& value, std::string* text) {
    // Returns false when no script to_string fits this value, leaving the default text to the
    // caller.
    std::vector<Value> arguments{value};
    const Overload* chosen = scriptOverload("to_string", arguments);
    if (!chosen) return false;
    const SyntaxNode* call = here();
    const Value made = callScript(*chosen, arguments, call);
    nativeCall_ = call;
    *text = made.kind() == Value::Kind::String ? made.text() : ValueText::of(made, limits_.maxStringBytes);
    return true;
}

std::chrono::steady_clock::time_point Interpreter::makingCopy(const SyntaxNode& at, size_t bytes) {
    // Charged before the copy is made; a large one first asks the clock whether, at the pace copies have
    // gone so far, it would end past the time limit, so that no single copy carries an evaluation past
    // its limits.
    if (!budget_.liveRoomFor(bytes)) limitReached(&at, budget_.message(Budget::Overrun::Live));
    chargeBytes(bytes, &at);
    // Copies under kLargeCopy return a default time point and are not timed.
    if (bytes < kLargeCopy) return {};
    checkBudget(budget_.beforeCopy(bytes), &at);
    return std::chrono::steady_clock::now();
}

void Interpreter::madeCopy(size_t bytes, std::chrono::steady_clock::time_point started) {
    if (bytes >= kLargeCopy) budget_.afterCopy(bytes, started);
}

}  // namespace script
