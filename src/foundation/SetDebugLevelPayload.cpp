#include "SetDebugLevelPayload.h"

SetDebugLevelPayload::SetDebugLevelPayload(uint8_t level, const wxString& marker) : level(level), marker(marker) {}

SetDebugLevelPayload::SetDebugLevelPayload(const SetDebugLevelPayload& other) : wxObject() { copyIn(other); }

SetDebugLevelPayload& SetDebugLevelPayload::operator=(const SetDebugLevelPayload& other) {
    copyIn(other);
    return *this;
}

void SetDebugLevelPayload::copyIn(const SetDebugLevelPayload& other) {
    level = other.level;
    marker = other.marker;
}
