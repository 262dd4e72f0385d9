#include "GetPasswordPayload.h"

#include <utility>

GetPasswordPayload::GetPasswordPayload(const wxString& prompt, std::shared_ptr<ReplySlot<wxString>> reply)
    : prompt(prompt), reply(std::move(reply)) {}

void GetPasswordPayload::copyIn(const GetPasswordPayload& other) {
    prompt = other.prompt;
    reply = other.reply;
}
