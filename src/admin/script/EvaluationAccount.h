// EvaluationAccount: the budget of the running evaluation and the values it counts. It charges the work
// the evaluator reports (a step per node, a step per 64 bytes a string makes, output bytes) to the
// Budget and checks the memory a new string, container, copy or function value would hold before it is
// made, so that an evaluation ends at its first limit with an error the script cannot catch
// (limitReached); it also raises the script errors a script can catch (fault), a throw costing its
// steps. It keeps a list of every container and captured variable made, so that values that hold each
// other in a cycle are let go when the engine goes. Errors name the place the EvaluationPlace gives.
// Owned by the Interpreter (one per engine, the count starting anew with each evaluation from the host);
// the engine's thread only.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "admin/script/Aggregate.h"
#include "admin/script/Budget.h"
#include "admin/script/EvaluationPlace.h"
#include "admin/script/FunctionSet.h"
#include "admin/script/ScriptLimits.h"
#include "admin/script/SyntaxNode.h"
#include "admin/script/Value.h"

namespace script {

class EvaluationAccount {
public:
    // `place` (not owned) must outlive the account.
    EvaluationAccount(const ScriptLimits& limits, const EvaluationPlace& place);
    // Empties every container and captured variable still alive, so that cycles among them go too.
    ~EvaluationAccount();
    EvaluationAccount(const EvaluationAccount&) = delete;
    EvaluationAccount& operator=(const EvaluationAccount&) = delete;

    const ScriptLimits& limits() const { return limits_; }
    Budget& budget() { return budget_; }
    const Budget& budget() const { return budget_; }

    // ---- errors -------------------------------------------------------------------------------------
    // A script error at `at` that the script's try/catch sees; costs a throw's steps.
    [[noreturn]] void fault(const SyntaxNode* at, const std::string& message, const char* errorClass = "eval_error");
    // The end of the evaluation at `at`: no script handler sees it.
    [[noreturn]] void limitReached(const SyntaxNode* at, const std::string& message) const;
    void check(Budget::Overrun overrun, const SyntaxNode* at) const {
        if (overrun != Budget::Overrun::None) limitReached(at, budget_.message(overrun));
    }

    // ---- work ---------------------------------------------------------------------------------------
    // One step of the evaluator at `at` (the stack it has used is measured here too).
    void step(const SyntaxNode& at) { check(budget_.charge(1, static_cast<const char*>(__builtin_frame_address(0))), &at); }
    // `count` steps of work.
    void chargeSteps(uint64_t count, const SyntaxNode* at) {
        check(budget_.charge(count, static_cast<const char*>(__builtin_frame_address(0))), at);
    }
    // The work of making `bytes` bytes: a step per 64.
    void chargeBytes(size_t bytes, const SyntaxNode* at) { chargeSteps(bytes / 64, at); }
    // `bytes` of output.
    void chargeOutput(size_t bytes, const SyntaxNode* at) { check(budget_.chargeOutput(bytes), at); }
    // Comparing two values: two strings are compared byte by byte, up to the shorter one's size.
    void chargeComparison(const Value& left, const Value& right, const SyntaxNode* at) {
        if (left.kind() == Value::Kind::String && right.kind() == Value::Kind::String) {
            chargeBytes(std::min(left.text().size(), right.text().size()), at);
        }
    }
    // Looking `key` up among `entries` keys: each key it meets on the way may share the whole of it.
    void chargeLookup(const std::string& key, size_t entries, const SyntaxNode* at) {
        if (key.size() < 64) return;
        size_t depth = 1;
        for (size_t n = entries; n > 0; n >>= 1) ++depth;
        chargeBytes(key.size() * depth, at);
    }

    // ---- values -------------------------------------------------------------------------------------
    // Ends the evaluation with the memory limit unless `bytes` more fit.
    void needRoom(size_t bytes, const SyntaxNode* at) const {
        if (!budget_.liveRoomFor(bytes)) limitReached(at, budget_.message(Budget::Overrun::Live));
    }
    // A string value made by the script: checked against the string and memory limits, counted.
    Value checkedString(std::string text, const SyntaxNode* at);
    // A new string value whose size was checked before it was made: counted from now on.
    Value counted(std::string text);
    // A new empty Vector, Map, Range, Object or Pair (two nulls), counted.
    Value makeAggregate(Value::Kind kind, const SyntaxNode* at);
    // `aggregate` as a value of `kind`, counted and kept on the list of containers.
    Value registered(std::shared_ptr<Aggregate> aggregate, Value::Kind kind, const SyntaxNode* at);
    // After a change to a container: counts its new size, checks the memory limit, charges a step.
    void changed(const Value& aggregate, const SyntaxNode* at);
    // A copy of a container (one level: its items are shared, as the language's copies share them);
    // other values as they are. An object's attributes are copied as they are (the interpreter clones
    // them, see Interpreter::stored).
    Value copied(const Value& value, const SyntaxNode* at);
    // A captured variable's cell, kept on the list of cells.
    std::shared_ptr<Value> cell(Value value);
    // Counts `bytes` for a function the script made (a definition, a lambda, a bound function) while it
    // lives.
    void chargeFunction(Overload* overload, size_t bytes, const SyntaxNode* at);
    // Counts the tree of a parsed text from now on, as long as it lives (once: a function it defined keeps
    // it beyond its evaluation).
    void keepScript(const ParsedScript& script, const SyntaxNode* at);

    // A copy of `bytes` that is made in one piece: charged before it is made; a large one first asks the
    // clock whether, at the pace copies have gone, it would end past the time limit. The time it started
    // goes to madeCopy() once the copy is made.
    std::chrono::steady_clock::time_point makingCopy(const SyntaxNode& at, size_t bytes);
    void madeCopy(size_t bytes, std::chrono::steady_clock::time_point started);

private:
    // Copies of at least this many bytes check the clock before they are made.
    static constexpr size_t kLargeCopy = 64u << 10;
    // An error text this long must fit under the memory limit (a shorter one is made even when the
    // values hold all of it, so that an engine that holds much still reports its errors).
    static constexpr size_t kLargeError = 4u << 10;

    template <class T>
    static void prune(std::vector<std::weak_ptr<T>>* list, size_t* pruneAt);

    ScriptLimits limits_;
    Budget budget_;
    const EvaluationPlace& place_;
    std::vector<std::weak_ptr<Aggregate>> aggregates_;  // every container made
    size_t aggregatesPruneAt_ = 1024;
    std::vector<std::weak_ptr<Value>> cells_;           // every captured variable
    size_t cellsPruneAt_ = 1024;
};

}  // namespace script
