#include "EncryptedRequest.h"

EncryptedRequest::EncryptedRequest(const uint8_t* data, int32_t length, int32_t connectionId)
    : connectionId(connectionId) {
    assign(data, length);
}

EncryptedRequest::EncryptedRequest(const EncryptedRequest& other) : wxObject() { copyIn(other); }

EncryptedRequest& EncryptedRequest::operator=(const EncryptedRequest& other) {
    copyIn(other);
    return *this;
}

void EncryptedRequest::copyIn(const EncryptedRequest& other) {
    if (this == &other) return;
    bytes_ = other.bytes_;
    connectionId = other.connectionId;
}

void EncryptedRequest::assign(const uint8_t* data, int32_t length) {
    if (!data || length <= 0) {
        bytes_.clear();
        return;
    }
    bytes_.assign(data, data + length);
}
