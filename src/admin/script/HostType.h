// HostType: one opaque C++ type the host lets scripts hold by pointer, with its name and the types it
// may stand in for (its bases). Owned by a HostTypeRegistry; pointers to it stay valid while the
// registry lives. Main-thread (engine) use only.
#pragma once

#include <string>
#include <typeindex>
#include <vector>

namespace script {

struct HostType;

// Turns a pointer to the derived type into a pointer to the base (static_cast, so multiple bases work).
using HostCast = void* (*)(void*);

struct HostBase {
    const HostType* base;
    HostCast cast;
};

struct HostType {
    std::string name;
    std::type_index id;
    std::vector<HostBase> bases;
};

}  // namespace script
