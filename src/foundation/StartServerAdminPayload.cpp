#include "StartServerAdminPayload.h"

StartServerAdminPayload::StartServerAdminPayload(const uint8_t* data, int32_t size, int32_t connectionId,
                                                 const wxString& serverName)
    : connectionId(connectionId), serverName(serverName) {
    assign(data, size);
}

StartServerAdminPayload::StartServerAdminPayload(const StartServerAdminPayload& other) : wxObject() { copyIn(other); }

StartServerAdminPayload& StartServerAdminPayload::operator=(const StartServerAdminPayload& other) {
    copyIn(other);
    return *this;
}

void StartServerAdminPayload::copyIn(const StartServerAdminPayload& other) {
    if (this == &other) return;
    bytes_ = other.bytes_;
    connectionId = other.connectionId;
    serverName = other.serverName;
    leftBehindSize = other.leftBehindSize;
}

void StartServerAdminPayload::assign(const uint8_t* data, int32_t size) {
    if (!data || size <= 0) {
        bytes_.clear();
        return;
    }
    bytes_.assign(data, data + size);
}
