// AdminDocumentReader: decrypts a server's administration document, checks it (AdminDocumentCheck) and
// parses its script on a thread of its own, so that a big or hostile document never holds the main thread;
// the main thread keeps dispatching window events (and with them the command interface) while it waits for
// the reading, and then only evaluates the parsed script.
//
// Ownership: owned by the dialog's controller. The thread is started by start(), stopped by a flag and
// joined by stop() (the destructor stops it too). The sealed bytes and the password are copies owned by
// the thread; the plain text is wiped once checked. The parsed script passes to the caller of
// awaitReading(), with nothing of it kept by the thread.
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
#include "admin/script/Engine.h"

// What the reader found: whether the password opened the document, and if so the check's verdict and, for
// an accepted document with a script, the script parsed or why it does not parse.
struct AdminDocumentReading {
    bool passwordOpened = false;  // the decrypted bytes hold "xml" before their first zero byte
    AdminDocumentVerdict verdict;
    script::ParsedProgram program;  // the accepted document's script, parsed; null when it has none or
    std::string scriptError;        // it does not parse: the engine's error text
};

class AdminDocumentReader {
public:
    explicit AdminDocumentReader(const AdminDocumentCheck& check = AdminDocumentCheck()) : check_(check) {}
    ~AdminDocumentReader();
    AdminDocumentReader(const AdminDocumentReader&) = delete;
    AdminDocumentReader& operator=(const AdminDocumentReader&) = delete;

    // Starts decrypting `sealed` under `password`, checking it and parsing its script under `scriptLimits`.
    // Once per reader.
    void start(std::vector<uint8_t> sealed, std::string password, const script::ScriptLimits& scriptLimits);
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
                     const script::ScriptLimits& scriptLimits, const std::atomic<bool>& stop, Handover& handover);
    // Parses an accepted document's script into the reading.
    static void parseScript(const script::ScriptLimits& scriptLimits, AdminDocumentReading* reading);

    AdminDocumentCheck check_;
    std::atomic<bool> stop_{false};
    std::shared_ptr<Handover> handover_ = std::make_shared<Handover>();
    std::thread thread_;
};
