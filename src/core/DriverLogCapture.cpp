#include "core/DriverLogCapture.h"

#include <unistd.h>

#include <fstream>

#include <wx/log.h>

#include "core/MarkedLineRange.h"
#include "foundation/EventBus.h"
#include "foundation/MessageBoxEvent.h"
#include "platform/PrivateFile.h"
#include "foundation/MessageBoxStyle.h"
#include "foundation/ThreadName.h"

namespace {
constexpr int64_t kStyleInformation = MessageBoxStyle::information;
}

void DriverLogCapture::capture(const std::string& marker) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        pending_.push_back(marker);
    }
    wake_.notify_one();
    if (!worker_.joinable()) worker_ = ThreadName::start(ThreadRole::LogCapture, &DriverLogCapture::run, this);
}

void DriverLogCapture::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (worker_.joinable()) worker_.join();
}

std::string DriverLogCapture::doneMessage() const {
    return "Debugging information can be found on this machine in " + files_.capture;
}

void DriverLogCapture::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        if (pending_.empty()) return;  // stopping, nothing left
        const std::string marker = pending_.front();
        pending_.pop_front();
        wake_.wait_for(lock, settleTime, [this] { return stopping_; });
        lock.unlock();
        captureNow(marker);
        lock.lock();
    }
}

void DriverLogCapture::captureNow(const std::string& marker) {
    ::sync();
    std::string kept;
    std::ifstream log(files_.systemLog, std::ios::binary);
    if (log) {
        MarkedLineRange range(marker);
        for (std::string line; std::getline(log, line);)
            if (range.take(line)) kept += line + '\n';
    } else {
        wxLogWarning("Debug capture: the system log %s cannot be read", wxString::FromUTF8(files_.systemLog));
    }
    std::string error;
    if (!PrivateFile::replace(files_.capture, kept, &error))
        wxLogWarning("Debug capture not written: %s", wxString::FromUTF8(error));
    Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(MessageBoxEvent(wxString::FromUTF8(doneMessage()), kStyleInformation));
}
