#include "admin/script/HostTypeRegistry.h"

#include <deque>
#include <utility>
#include <vector>

namespace script {

HostType* HostTypeRegistry::ensure(std::type_index id, const std::string& name) {
    auto it = types_.find(id);
    if (it == types_.end()) {
        it = types_.emplace(id, std::unique_ptr<HostType>(new HostType{id.name(), id, {}})).first;
    }
    if (!name.empty()) it->second->name = name;
    return it->second.get();
}

const HostType* HostTypeRegistry::find(std::type_index id) const {
    auto it = types_.find(id);
    return it == types_.end() ? nullptr : it->second.get();
}

const HostType* HostTypeRegistry::findByName(const std::string& name) const {
    for (const auto& entry : types_) {
        if (entry.second->name == name) return entry.second.get();
    }
    return nullptr;
}

void HostTypeRegistry::addBase(std::type_index derived, std::type_index base, HostCast cast) {
    HostType* from = ensure(derived, "");
    const HostType* to = ensure(base, "");
    for (HostBase& known : from->bases) {
        if (known.base == to) {
            known.cast = cast;
            return;
        }
    }
    from->bases.push_back({to, cast});
}

int HostTypeRegistry::convert(const HostType* from, const HostType* to, void** pointer) {
    if (!from || !to) return -1;
    if (from == to) return 0;
    // Breadth-first, so the shortest path wins; each entry remembers the pointer converted so far.
    struct Step {
        const HostType* type;
        void* pointer;
        int distance;
    };
    std::deque<Step> open{{from, *pointer, 0}};
    std::vector<const HostType*> seen{from};
    while (!open.empty()) {
        Step step = open.front();
        open.pop_front();
        for (const HostBase& base : step.type->bases) {
            bool visited = false;
            for (const HostType* type : seen) visited = visited || type == base.base;
            if (visited) continue;
            void* converted = step.pointer ? base.cast(step.pointer) : nullptr;
            if (base.base == to) {
                *pointer = converted;
                return step.distance + 1;
            }
            seen.push_back(base.base);
            open.push_back({base.base, converted, step.distance + 1});
        }
    }
    return -1;
}

std::vector<std::string> HostTypeRegistry::names() const {
    std::vector<std::string> named;
    for (const auto& entry : types_) {
        if (!entry.second->name.empty()) named.push_back(entry.second->name);
    }
    return named;
}

}  // namespace script
