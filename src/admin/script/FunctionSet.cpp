#include "admin/script/FunctionSet.h"

#include "admin/script/ValueReaper.h"

namespace script {

Overload::~Overload() {
    if (live) live->remove(charged);
    // Captured values may be functions that capture functions: they go without recursion.
    std::vector<Value> held = std::move(bound);
    held.push_back(std::move(boundFunction));
    held.reserve(held.size() + captures.size());
    for (auto& capture : captures) {
        if (capture.second && capture.second.use_count() == 1) held.push_back(std::move(*capture.second));
    }
    ValueReaper::adopt(held);
}

}  // namespace script
