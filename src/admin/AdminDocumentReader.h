// AdminDocumentReader: decrypts a server's administration document and checks it (AdminDocumentCheck) on a
// thread of its own, so that a big or hostile document never holds the main thread; the main thread keeps
// dispatching window events (and with them the command interface) while it waits for the reading.
//
// Ownership: owned by the dialog's controller. The thread is started by start(), stopped by a flag and
// joined by stop() (the destructor stops it too). The sealed bytes and the password are copies owned by
// the thread; the plain text is wiped once checked.
// Threading: start(), awaitReading() and stop() on the main thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "admin/AdminDocumentCheck.h"

// What the reader found: whether the password opened the document, and if so the check's verdict.
struct AdminDocumentReading {
    bool passwordOpened = false;  // the decrypted bytes hold "xml" before their first zero byte
    AdminDocumentVerdict verdict;
};

class AdminDocumentReader {
public:
    explicit AdminDocumentReader(const AdminDocumentCheck& check = AdminDocumentCheck()) : check_(check) {}
    ~AdminDocumentReader();
    AdminDocumentReader(const AdminDocumentReader&) = delete;
    AdminDocumentReader& operator=(const AdminDocumentReader&) = delete;

    // Starts decrypting `sealed` under `password` and checking it. Once per reader.
    void start(std::vector<uint8_t> sealed, std::string password);
    // Dispatches the main thread's window events until the reading is done (bounded: the check is linear
    // in a document of bounded size) and returns it. Main thread, after start().
    AdminDocumentReading awaitReading();
    // Raises the stop flag and joins the thread; harmless when it never started or has ended.
    void stop();

    const AdminDocumentLimits& limits() const { return check_.limits(); }

private:
    // What the thread hands over; shared so that a wake-up queued on the main thread outlives nothing.
    struct Handover {
        std::mutex mutex;
        bool done = false;
        AdminDocumentReading reading;
    };
    static void read(std::vector<uint8_t> sealed, std::string password, const AdminDocumentCheck& check,
                     const std::atomic<bool>& stop, Handover& handover);

    AdminDocumentCheck check_;
    std::atomic<bool> stop_{false};
    std::shared_ptr<Handover> handover_ = std::make_shared<Handover>();
    std::thread thread_;
};
