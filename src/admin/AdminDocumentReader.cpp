/*
 * Decrypts a sealed administration document, checks it and parses its script on a worker thread,
 * then hands the result to the main thread. start launches read, which fills an
 * AdminDocumentReading and stores it under the handover's mutex with done set. awaitReading runs a
 * nested event loop until done, then joins the thread and takes the reading. stop raises stop_,
 * which check() polls, and joins the thread.
 */
#include "admin/AdminDocumentReader.h"

#include <wx/app.h>
#include <wx/evtloop.h>

#include "core/AdminChannel.h"
#include "foundation/ThreadName.h"

AdminDocumentReader::~AdminDocumentReader() { stop(); }

void AdminDocumentReader::start(std::vector<uint8_t> sealed, std::string password,
                                const script::ScriptLimits& scriptLimits) {
    // While a reader thread is running or has not yet been joined, a second start does nothing.
    if (thread_.joinable()) return;
    thread_ = std::thread([this, sealed = std::move(sealed), password = std::move(password), scriptLimits,
                           handover = handover_]() mutable {
        ThreadName::setCurrent(ThreadRole::DocumentReader);
        // The thread reaches the handover through its own captured copy of handover_, not through
        // this object.
        read(std::move(sealed), std::move(password), check_, scriptLimits, stop_, *handover);
        // Wakes the main thread's loop; the empty call outlives the reader harmlessly.
        if (wxTheApp) wxTheApp->CallAfter([] {});
    });
}

void AdminDocumentReader::read(std::vector<uint8_t> sealed, std::string password, const AdminDocumentCheck& check,
                               const script::ScriptLimits& scriptLimits, const std::atomic<bool>& stop,
                               Handover& handover) {
    AdminDocumentReading reading;
    AdminChannel channel;
    channel.usePassword(password);
    // The password is wiped as soon as the channel holds it; the decrypted bytes are wiped after
    // the check. The verdict keeps only the layout and script strings made from them.
    AdminChannel::wipe(&password);
    std::vector<uint8_t> plain = channel.decrypt(sealed.data(), sealed.size());
    // The check runs only when the decrypted bytes look like a document; otherwise the verdict
    // keeps its default outcome.
    reading.passwordOpened = AdminChannel::looksLikeDocument(plain);
    if (reading.passwordOpened) reading.verdict = check.check(plain.data(), plain.size(), &stop);
    AdminChannel::wipe(&plain);
    // The parse is skipped once stop is raised, but the reading is still handed over.
    if (!stop) parseScript(scriptLimits, &reading);
    std::lock_guard<std::mutex> lock(handover.mutex);
    handover.reading = std::move(reading);
    handover.done = true;
}

void AdminDocumentReader::parseScript(const script::ScriptLimits& scriptLimits, AdminDocumentReading* reading) {
    const AdminDocumentVerdict& verdict = reading->verdict;
    // Only an accepted document that has a script gets parsed. Any std::exception from the parse
    // is kept as scriptError instead of leaving the thread.
    if (verdict.outcome != AdminDocumentVerdict::Outcome::accepted || !verdict.hasScript) return;
    try {
        reading->program = script::Engine::parse(verdict.script, scriptLimits, "__EVAL__");
    } catch (const std::exception& error) {
        reading->scriptError = error.what();
    }
}

AdminDocumentReading AdminDocumentReader::awaitReading() {
    auto done = [this] {
        std::lock_guard<std::mutex> lock(handover_->mutex);
        return handover_->done;
    };
    // Without an application object there is no loop to run, so join alone does the waiting.
    if (wxTheApp && !done()) {
        // Each pass dispatches at least one event; the thread's wake-up is one, so the loop ends with it.
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);
        while (!done()) loop.Dispatch();
    }
    // Joining after done is seen lets the thread finish its wake-up call before the reading is
    // taken.
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(handover_->mutex);
    return std::move(handover_->reading);
}

void AdminDocumentReader::stop() {
    // The flag reaches check() and read(), which poll it, so the join waits at most until the next
    // poll.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}
