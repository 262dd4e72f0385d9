/*
 * Holds a private copy of a response's bytes; the constructor and assign() both fill it.
 */
#include "RemoteExecResponse.h"

RemoteExecResponse::RemoteExecResponse(const uint8_t* data, int32_t length) { assign(data, length); }

void RemoteExecResponse::assign(const uint8_t* data, int32_t length) {
    // A zero length also gives an empty block.
    if (!data || length <= 0) {
        bytes_.clear();
        return;
    }
    bytes_.assign(data, data + length);
}
