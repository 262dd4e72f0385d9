// ValueReaper: frees values that hold other values (vectors in vectors, lambdas capturing lambdas)
// without recursion: a container or function that goes hands its values here, and the outermost hand-
// over frees them one after another, each adding its own held values to the same list. So a value nested
// a million levels deep is freed on a flat stack. Per thread; no locks.
#pragma once

#include <vector>

#include "admin/script/Value.h"

namespace script {

class ValueReaper {
public:
    // Takes the values (leaving `values` empty) and frees them, or queues them when a free is under way.
    static void adopt(std::vector<Value>& values);
};

}  // namespace script
