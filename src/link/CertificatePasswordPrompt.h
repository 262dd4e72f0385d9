// CertificatePasswordPrompt: asks the user for a client certificate's key password from a link thread.
// ask() posts EVT_SYNCHRONOUS_GET_PASSWORD (83) with the translated GET_SSL_PASSWORD prompt and waits for the
// main thread's answer; cancel() (from any thread, e.g. when the link is closed) ends a wait under way and
// every later one, so a prompt nobody answers never holds a closing link.
//
// Ownership: one per link; the reply slot is shared with the event payload, so a late answer after a
// cancel is dropped safely. Threading: ask() on a worker thread (never the main thread); cancel() anywhere.
#pragma once

#include <memory>
#include <mutex>

#include <wx/string.h>

#include "foundation/ReplySlot.h"

class CertificatePasswordPrompt {
public:
    // True with the typed text; false when the user cancelled, nobody can be asked, or cancel() was called.
    bool ask(wxString* answer);
    void cancel();

private:
    std::mutex mutex_;
    std::shared_ptr<ReplySlot<wxString>> current_;
    bool cancelled_ = false;
};
