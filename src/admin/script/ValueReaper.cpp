#include "admin/script/ValueReaper.h"

#include <utility>

namespace script {
namespace {
thread_local std::vector<Value> pending;
thread_local bool draining = false;
}  // namespace

void ValueReaper::adopt(std::vector<Value>& values) {
    for (Value& value : values) {
        if (value.isAggregate() || value.kind() == Value::Kind::Function) pending.push_back(std::move(value));
    }
    values.clear();
    if (draining) return;
    draining = true;
    while (!pending.empty()) {
        Value last = std::move(pending.back());
        pending.pop_back();
        // `last` goes here; what it held arrives in `pending` instead of being freed inside this call.
    }
    draining = false;
    pending.shrink_to_fit();
}

}  // namespace script
