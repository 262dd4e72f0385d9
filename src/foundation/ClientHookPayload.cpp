/*
 * Splits a hook text at its first '=': "a=b=c" gives name "a" and command "b=c".
 */
#include "foundation/ClientHookPayload.h"

bool ClientHookPayload::splitFrom(const wxString& text) {
    const int equals = text.Find('=');
    if (equals == wxNOT_FOUND) return false;
    name = text.Left(equals);
    command = text.Mid(equals + 1);
    return true;
}
