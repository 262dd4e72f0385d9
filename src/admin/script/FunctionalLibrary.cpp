#include "admin/script/FunctionalLibrary.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "admin/script/Aggregate.h"
#include "admin/script/Arithmetic.h"
#include "admin/script/ContainerItems.h"
#include "admin/script/Interpreter.h"
#include "admin/script/LibrarySupport.h"
#include "admin/script/NumberType.h"

namespace script {
namespace {
using namespace library;

// How many times the prelude's `while (i > 0) { ...; --i }` runs for a count: none for 0 or less.
uint64_t timesOf(const Value& v) {
    if (!v.isNumber()) refuse("a number", v);
    if (v.isIntegral()) return NumberType::of(v.kind()).isSigned && int64_t(v.asSizeT()) < 0 ? 0 : v.asSizeT();
    const double d = std::ceil(v.asDouble());
    return d > 0 ? (d < 1.8e19 ? uint64_t(d) : UINT64_MAX) : 0;
}

// What `total = result` leaves in an accumulator of the prelude's folds: a number keeps the total's type,
// as a number assigned into a number does.
Value assignedTotal(const Value& total, const Value& result) {
    return total.isNumber() && result.isNumber() ? NumberType::of(total.kind()).convert(result) : result;
}

// How many items the prelude's `i = x; while (i <= y) { ...; ++i }` goes through (i of x's type, compared
// with y as the language compares numbers); UINT64_MAX when it never ends (i wraps before it passes y).
uint64_t rangeCount(const Value& x, const Value& y) {
    if (!Arithmetic::binary(Op::LessEqual, x, y).asBool()) return 0;
    const NumberType& type = NumberType::of(x.kind());
    const NumberType& meet = NumberType::common(x.kind(), y.kind());
    if (meet.floating) {
        const double span = std::floor(realOf(y) - realOf(x)) + 1;
        return span < 1.8e19 ? uint64_t(span) : UINT64_MAX;
    }
    if (!type.floating) {
        // x's type stops short of y: ++i wraps around.
        const uint64_t highest = type.isSigned ? (uint64_t(1) << (type.bits - 1)) - 1
                                               : (type.bits == 64 ? UINT64_MAX : (uint64_t(1) << type.bits) - 1);
        if (Arithmetic::binary(Op::Greater, y, type.integer(highest)).asBool()) return UINT64_MAX;
    }
    const uint64_t from = meet.convert(x).asSizeT();
    const uint64_t to = meet.convert(y).asSizeT();
    const uint64_t span = to - from;  // in the common type's width, where x <= y holds
    return span == UINT64_MAX ? UINT64_MAX : span + 1;
}

// generate_range(x, y): x, x + 1, ... while not past y, each of x's type, as the prelude's `++i` keeps
// it. Its memory and work are charged before the Vector is built, and the clock is asked a piece at a
// time while it is built, so a long one ends at the time limit.
Value generatedRange(Interpreter& in, const Value& x, const Value& y) {
    if (!x.isNumber()) refuse("a number", x);
    if (!y.isNumber()) refuse("a number", y);
    const uint64_t count = rangeCount(x, y);
    in.needRoom(count > UINT64_MAX / sizeof(Value) ? UINT64_MAX : count * sizeof(Value));
    in.chargeSteps(count / 8);
    const NumberType& type = NumberType::of(x.kind());
    std::vector<Value> items;
    items.reserve(size_t(count));
    constexpr uint64_t kPiece = 16384;
    for (uint64_t k = 0; k < count; ++k) {
        if (k % kPiece == kPiece - 1) in.checkClock();
        items.push_back(type.floating ? type.real(x.asDouble() + double(k)) : type.integer(x.asSizeT() + k));
    }
    Value vector = in.makeAggregate(Kind::Vector);
    vector.aggregate()->items = std::move(items);
    in.changed(vector);
    return vector;
}

// foldl(container, op, start) for sum and product: op(item, total), item by item.
Value numberFold(Interpreter& in, const Value& container, double start, Op op) {
    Value total = Value::ofDouble(start);
    for (const Value& item : ContainerItems::items(in, container)) {
        in.chargeSteps(1);
        if (!Arithmetic::applies(op, item, total)) refuse("numbers", item);
        total = Arithmetic::binary(op, item, total);
    }
    return total;
}
}  // namespace

void FunctionalLibrary::install(Interpreter& in) {
    add(in, "for_each", 2, [&in](Arguments& a) {
        for (const Value& item : ContainerItems::items(in, a[0])) in.callValue(a[1], {item});
        return Value();
    });
    add(in, "map", 2, [&in](Arguments& a) {
        std::vector<Value> results;
        for (const Value& item : ContainerItems::items(in, a[0])) results.push_back(in.stored(in.callValue(a[1], {item})));
        return vectorOf(in, std::move(results));
    });
    add(in, "filter", 2, [&in](Arguments& a) {
        std::vector<Value> kept;
        for (const Value& item : ContainerItems::items(in, a[0])) {
            if (truth(in.callValue(a[1], {item}), "filter")) kept.push_back(item);
        }
        return ContainerItems::sameKind(in, a[0], std::move(kept));
    });
    add(in, "foldl", 3, [&in](Arguments& a) {
        // The prelude's order: func(item, total).
        Value total = a[2];
        for (const Value& item : ContainerItems::items(in, a[0])) total = assignedTotal(total, in.callValue(a[1], {item, total}));
        return total;
    });
    add(in, "reduce", 2, [&in](Arguments& a) {
        // func(total, item) from the first item on; the prelude's guard wants two items at least.
        const std::vector<Value> items = ContainerItems::items(in, a[0]);
        if (items.size() < 2) throw std::invalid_argument("needs two items at least, not " + std::to_string(items.size()));
        Value total = items[0];
        for (size_t i = 1; i < items.size(); ++i) total = assignedTotal(total, in.callValue(a[1], {total, items[i]}));
        return total;
    });
    add(in, "sum", 1, [&in](Arguments& a) { return numberFold(in, a[0], 0.0, Op::Add); });
    add(in, "product", 1, [&in](Arguments& a) { return numberFold(in, a[0], 1.0, Op::Multiply); });
    add(in, "take", 2, [&in](Arguments& a) {
        std::vector<Value> items = ContainerItems::items(in, a[0]);
        items.resize(std::min<uint64_t>(timesOf(a[1]), items.size()));
        return ContainerItems::sameKind(in, a[0], std::move(items));
    });
    add(in, "drop", 2, [&in](Arguments& a) {
        std::vector<Value> items = ContainerItems::items(in, a[0]);
        items.erase(items.begin(), items.begin() + long(std::min<uint64_t>(timesOf(a[1]), items.size())));
        return ContainerItems::sameKind(in, a[0], std::move(items));
    });
    add(in, "take_while", 2, [&in](Arguments& a) {
        std::vector<Value> items = ContainerItems::items(in, a[0]);
        size_t n = 0;
        while (n < items.size() && truth(in.callValue(a[1], {items[n]}), "take_while")) ++n;
        items.resize(n);
        return ContainerItems::sameKind(in, a[0], std::move(items));
    });
    add(in, "drop_while", 2, [&in](Arguments& a) {
        std::vector<Value> items = ContainerItems::items(in, a[0]);
        size_t n = 0;
        while (n < items.size() && truth(in.callValue(a[1], {items[n]}), "drop_while")) ++n;
        items.erase(items.begin(), items.begin() + long(n));
        return ContainerItems::sameKind(in, a[0], std::move(items));
    });
    add(in, "reverse", 1, [&in](Arguments& a) {
        std::vector<Value> items = ContainerItems::items(in, a[0]);
        std::reverse(items.begin(), items.end());
        return ContainerItems::sameKind(in, a[0], std::move(items));
    });
    add(in, "concat", 2, [&in](Arguments& a) {
        if (a[0].kind() == Kind::String && a[1].kind() == Kind::String) {
            in.needRoom(a[0].text().size() + a[1].text().size());
            in.chargeBytes(a[0].text().size() + a[1].text().size());
            return in.makeString(a[0].text() + a[1].text());
        }
        std::vector<Value> items = ContainerItems::items(in, a[0]);
        const std::vector<Value> more = ContainerItems::items(in, a[1]);
        in.needRoom((items.size() + more.size()) * sizeof(Value));
        items.insert(items.end(), more.begin(), more.end());
        return vectorOf(in, std::move(items));
    });
    add(in, "join", 2, [&in](Arguments& a) {
        const std::string& separator = textArgument(a[1]);
        std::string text;
        bool first = true;
        for (const Value& item : ContainerItems::items(in, a[0])) {
            const std::string part = item.kind() == Kind::String && !in.hasScriptToString() ? item.text() : in.textOf(item);
            if (text.size() + separator.size() + part.size() > in.limits().maxStringBytes) {
                throw std::length_error("string longer than the limit of " + std::to_string(in.limits().maxStringBytes) + " bytes");
            }
            in.needRoom(text.size() + separator.size() + part.size());
            in.chargeBytes(separator.size() + part.size());
            if (!first) text += separator;
            text += part;
            first = false;
        }
        return in.makeString(std::move(text));
    });
    auto collate = [&in](const Value& x, const Value& y) { return vectorOf(in, {in.stored(x), in.stored(y)}); };
    add(in, "collate", 2, [collate](Arguments& a) { return collate(a[0], a[1]); });
    add(in, "zip", 2, [&in, collate](Arguments& a) {
        const std::vector<Value> x = ContainerItems::items(in, a[0]);
        const std::vector<Value> y = ContainerItems::items(in, a[1]);
        std::vector<Value> pairs;
        for (size_t i = 0; i < std::min(x.size(), y.size()); ++i) pairs.push_back(collate(x[i], y[i]));
        return vectorOf(in, std::move(pairs));
    });
    add(in, "zip_with", 3, [&in](Arguments& a) {
        const std::vector<Value> x = ContainerItems::items(in, a[1]);
        const std::vector<Value> y = ContainerItems::items(in, a[2]);
        std::vector<Value> results;
        for (size_t i = 0; i < std::min(x.size(), y.size()); ++i) results.push_back(in.stored(in.callValue(a[0], {x[i], y[i]})));
        return vectorOf(in, std::move(results));
    });
    // generate_range(x, y), which [x..y] calls too: x, x + 1, ... while not past y.
    add(in, "generate_range", 2, [&in](Arguments& a) { return generatedRange(in, a[0], a[1]); });
    add(in, "call", 2, [&in](Arguments& a) { return in.callValue(a[0], vectorArgument(a[1]).items); });
    add(in, "back_inserter", 1, [&in](Arguments& a) {
        vectorArgument(a[0]);
        return in.bindFunction(in.functionNamed("push_back"), {a[0], Value::placeholder()});
    });
}

}  // namespace script
