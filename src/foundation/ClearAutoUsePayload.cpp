#include "ClearAutoUsePayload.h"

ClearAutoUsePayload::ClearAutoUsePayload(const wxString& selector) : selector(selector) {}

ClearAutoUsePayload::ClearAutoUsePayload(const ClearAutoUsePayload& other) : wxObject() { copyIn(other); }

ClearAutoUsePayload& ClearAutoUsePayload::operator=(const ClearAutoUsePayload& other) {
    copyIn(other);
    return *this;
}

void ClearAutoUsePayload::copyIn(const ClearAutoUsePayload& other) { selector = other.selector; }
