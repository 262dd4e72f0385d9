#include "EncryptedRequest.h"

EncryptedRequest::EncryptedRequest(const uint8_t* data, int32_t length, int32_t connectionId)
    : connectionId(connectionId) {
    assign(data, length);
}

void EncryptedRequest::assign(const uint8_t* data, int32_t length) {
    // A zero length also gives an empty block, and an empty block makes data() return null.
    if (!data || length <= 0) {
        bytes_.clear();
        return;
    }
    bytes_.assign(data, data + length);
}
