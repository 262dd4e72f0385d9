/*
 * Builds the administration payload and keeps its own copy of the caller's bytes, so it never
 * points into the sender's buffer.
 */
#include "StartServerAdminPayload.h"

StartServerAdminPayload::StartServerAdminPayload(const uint8_t* data, int32_t size, int32_t connectionId,
                                                 const wxString& serverName)
    : connectionId(connectionId), serverName(serverName) {
    assign(data, size);
}

void StartServerAdminPayload::assign(const uint8_t* data, int32_t size) {
    // A size of 0 also lands here, so an empty record reports data() as nullptr rather than a
    // pointer to nothing.
    if (!data || size <= 0) {
        bytes_.clear();
        return;
    }
    bytes_.assign(data, data + size);
}
