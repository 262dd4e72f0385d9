/*
 * Builds the debug-level record from the level and its marker text.
 */
#include "SetDebugLevelPayload.h"

SetDebugLevelPayload::SetDebugLevelPayload(uint8_t level, const wxString& marker) : level(level), marker(marker) {}

