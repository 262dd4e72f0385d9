// TlsErrorText: the TLS library's error codes as this client shows them: the absolute code for the
// "-0x%04x" of the error texts, and the library's own description of the code.
#pragma once

#include <wx/string.h>

namespace TlsErrorText {
// |code|, for "-0x%04x".
unsigned number(int code);
// The library's description of `code` (at most 255 bytes).
wxString describe(int code);
}  // namespace TlsErrorText
