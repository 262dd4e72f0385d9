/*
 * Asks for a key password by posting a synchronous request and blocking on a shared reply slot;
 * cancel() marks the prompt cancelled and cancels whichever slot is being waited on.
 */
#include "link/CertificatePasswordPrompt.h"

#include "foundation/EventBus.h"
#include "foundation/GetPasswordPayload.h"
#include "foundation/Translations.h"

bool CertificatePasswordPrompt::ask(wxString* answer) {
    auto slot = std::make_shared<ReplySlot<wxString>>();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Once cancelled, no request is posted at all, so every later ask fails at once.
        if (cancelled_) return false;
        current_ = slot;
    }
    Bus::post<EVT_SYNCHRONOUS_GET_PASSWORD>(GetPasswordPayload(Translations::getString("GET_SSL_PASSWORD"), slot));
    std::optional<wxString> typed = slot->wait();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        current_.reset();
    }
    if (!typed) return false;
    *answer = *typed;
    return true;
}

void CertificatePasswordPrompt::cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    if (current_) current_->cancel();
}
