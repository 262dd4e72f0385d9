/*
 * Holds only the constructor, which stores the selector as given.
 */
#include "ClearAutoUsePayload.h"

ClearAutoUsePayload::ClearAutoUsePayload(const wxString& selector) : selector(selector) {}

