/*
 * Stores the prompt and takes over the caller's shared reply slot.
 */
#include "GetPasswordPayload.h"

#include <utility>

GetPasswordPayload::GetPasswordPayload(const wxString& prompt, std::shared_ptr<ReplySlot<wxString>> reply)
    : prompt(prompt), reply(std::move(reply)) {}

