/*
 * Recognises a client hook text by its ONCLIENT prefix, in any case.
 */
#include "foundation/HookTexts.h"

bool HookTexts::isClientHookText(const wxString& text) { return text.Upper().StartsWith("ONCLIENT"); }
