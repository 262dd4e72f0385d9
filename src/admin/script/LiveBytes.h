// LiveBytes: the bytes held by every live string and container of one engine. Each payload that is
// charged keeps the counter alive and gives its bytes back when it goes, so values that outlive the
// engine stay safe. Single-threaded: the engine's thread only.
#pragma once

#include <cstddef>

namespace script {

struct LiveBytes {
    size_t held = 0;  // bytes held now
    size_t peak = 0;  // the most held at once since the counter was made

    void add(size_t bytes) {
        held += bytes;
        if (held > peak) peak = held;
    }
    void remove(size_t bytes) { held = bytes > held ? 0 : held - bytes; }
};

}  // namespace script
