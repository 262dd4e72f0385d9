#include "admin/AdminDocumentReader.h"

#include <wx/app.h>
#include <wx/evtloop.h>

#include "core/AdminChannel.h"

AdminDocumentReader::~AdminDocumentReader() { stop(); }

void AdminDocumentReader::start(std::vector<uint8_t> sealed, std::string password) {
    if (thread_.joinable()) return;
    thread_ = std::thread([this, sealed = std::move(sealed), password = std::move(password), handover = handover_]() mutable {
        read(std::move(sealed), std::move(password), check_, stop_, *handover);
        // Wakes the main thread's loop; the empty call outlives the reader harmlessly.
        if (wxTheApp) wxTheApp->CallAfter([] {});
    });
}

void AdminDocumentReader::read(std::vector<uint8_t> sealed, std::string password, const AdminDocumentCheck& check,
                               const std::atomic<bool>& stop, Handover& handover) {
    AdminDocumentReading reading;
    AdminChannel channel;
    channel.usePassword(password);
    AdminChannel::wipe(&password);
    std::vector<uint8_t> plain = channel.decrypt(sealed.data(), sealed.size());
    reading.passwordOpened = AdminChannel::looksLikeDocument(plain);
    if (reading.passwordOpened) reading.verdict = check.check(plain.data(), plain.size(), &stop);
    AdminChannel::wipe(&plain);
    std::lock_guard<std::mutex> lock(handover.mutex);
    handover.reading = std::move(reading);
    handover.done = true;
}

AdminDocumentReading AdminDocumentReader::awaitReading() {
    auto done = [this] {
        std::lock_guard<std::mutex> lock(handover_->mutex);
        return handover_->done;
    };
    if (wxTheApp && !done()) {
        // Each pass dispatches at least one event; the thread's wake-up is one, so the loop ends with it.
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);
        while (!done()) loop.Dispatch();
    }
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(handover_->mutex);
    return std::move(handover_->reading);
}

void AdminDocumentReader::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}
