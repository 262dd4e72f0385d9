// HookTexts: what a client hook text looks like, for the parts that must recognise one before the hooks
// themselves (core/ClientHooks) see it: the command interface checks who sent such a text.
// Pure functions; any thread.
#pragma once

#include <wx/string.h>

namespace HookTexts {
// True when a custom event text installs or removes a client hook (it begins with ONCLIENT, any case).
bool isClientHookText(const wxString& text);
}  // namespace HookTexts
