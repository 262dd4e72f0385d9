/*
 * A TLS error code's magnitude for hex text, and the library's description of it.
 */
#include "link/TlsErrorText.h"

#include <mbedtls/error.h>

#include <cstdlib>

unsigned TlsErrorText::number(int code) { return unsigned(std::abs(code)); }

wxString TlsErrorText::describe(int code) {
    char text[256] = {};
    mbedtls_strerror(code, text, sizeof text);
    return wxString::FromUTF8(text);
}
