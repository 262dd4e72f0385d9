// ContainerItems: what the library's container and functional helpers do with any container the way the
// language's prelude does: its items (a Vector's or a Range's items, a Map's entries as Map_Pairs, a
// string's characters), a result of the container's own kind, a range of it, the prelude's equality and
// find. Every copy and step is charged to the running evaluation's budget. Stateless.
#pragma once

#include <cstddef>
#include <vector>

#include "admin/script/Value.h"

namespace script {

class Interpreter;

class ContainerItems {
public:
    using Arguments = std::vector<Value>;

    // The items of a Vector or a Range, the entries of a Map as Map_Pairs, a string's characters.
    static std::vector<Value> items(Interpreter& in, const Value& container);
    // The result of a helper that keeps its container's type: a string of characters for a string, else
    // a Vector.
    static Value sameKind(Interpreter& in, const Value& container, std::vector<Value> items);
    // A range of a container (a view of it: see RangeView) from its item `from` on; of a Range, a copy of
    // it with its first `from` items popped.
    static Value range(Interpreter& in, const Value& container, size_t from = 0);
    // Whether two values are equal as the prelude's eq() has it: == where the language has one (not for
    // two objects, which only a script's own == compares), else false.
    static bool equal(Interpreter& in, const Value& a, const Value& b);
    // The prelude's order for find(container, value[, compare]) and contains(): compare(item, value) where
    // one is given, eq(item, value) where not.
    static bool matches(Interpreter& in, const Arguments& a, const Value& item);
    // find(container, value[, compare]): the container's range from the first item that matches on (an
    // empty range when none does).
    static Value find(Interpreter& in, const Arguments& a);
};

}  // namespace script
