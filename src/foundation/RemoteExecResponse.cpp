#include "RemoteExecResponse.h"

RemoteExecResponse::RemoteExecResponse(const uint8_t* data, int32_t length) { assign(data, length); }

RemoteExecResponse::RemoteExecResponse(const RemoteExecResponse& other) : wxObject() { copyIn(other); }

RemoteExecResponse& RemoteExecResponse::operator=(const RemoteExecResponse& other) {
    copyIn(other);
    return *this;
}

void RemoteExecResponse::copyIn(const RemoteExecResponse& other) {
    if (this == &other) return;
    bytes_ = other.bytes_;
}

void RemoteExecResponse::assign(const uint8_t* data, int32_t length) {
    if (!data || length <= 0) {
        bytes_.clear();
        return;
    }
    bytes_.assign(data, data + length);
}
