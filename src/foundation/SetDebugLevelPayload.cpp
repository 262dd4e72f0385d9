#include "SetDebugLevelPayload.h"

SetDebugLevelPayload::SetDebugLevelPayload(uint8_t level, const wxString& marker) : level(level), marker(marker) {}

void SetDebugLevelPayload::copyIn(const SetDebugLevelPayload& other) {
    level = other.level;
    marker = other.marker;
}
