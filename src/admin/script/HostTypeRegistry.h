// HostTypeRegistry: the opaque host types of one engine and their base relations. Answers whether a
// pointer of one type may stand where another is expected, converting it and saying how far it went.
// Owned by the Engine; main-thread use only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "admin/script/HostType.h"

namespace script {

class HostTypeRegistry {
public:
    // The type for `id`, made on first use; `name` (when not empty) names it from then on.
    HostType* ensure(std::type_index id, const std::string& name);
    // The type for `id`, or nullptr when it was never mentioned.
    const HostType* find(std::type_index id) const;
    // The named type, or nullptr.
    const HostType* findByName(const std::string& name) const;
    // The names of every named type.
    std::vector<std::string> names() const;
    // Records that `derived` may stand for `base` through `cast`.
    void addBase(std::type_index derived, std::type_index base, HostCast cast);

    // How many base steps lead from `from` to `to` (0: the same type), or -1 when none do. On success
    // `*pointer` (may be null) is converted along the way.
    static int convert(const HostType* from, const HostType* to, void** pointer);

private:
    std::map<std::type_index, std::unique_ptr<HostType>> types_;
};

}  // namespace script
