// PipeEndpoint: the named-pipe endpoint of the command server: a request pipe and a response pipe (request
// path + "_response"), both made here mode 0666. A request is one line of UTF-8 ended by a newline or by the
// writers' close, within Limits::requestDeadline of its first byte (else it is discarded whole); what came
// with it after its line end is dropped, as is the rest of a line cut at Limits::maxRequestBytes. The answer
// is UTF-8 followed by 0x01, sealed (AnswerSeal) when the request is sealed and a key was given.
//
// Ownership: a member of PosixIPCServer, which gives it its limits, the server that answers its requests
// (not owned) and the wake descriptor (not owned) that turns readable when the server stops.
// Threading: prepare(), start(), stop() and removeNodes() on the owner's thread (the main thread). start()
// runs one thread, `ipc-pipe` (the pipe reader), which reads requests one after the other, has the server
// answer each and writes the answer; stop() joins it once the server is stopping and the wake descriptor
// is readable.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

#include "entry/AnswerSeal.h"
#include "entry/EndpointNode.h"
#include "entry/UniqueFd.h"

class IPCServer;

class PipeEndpoint {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        size_t maxRequestBytes;                   // a longer line is cut here
        std::chrono::milliseconds clientWait;     // how long a client waits for its answer
        std::chrono::milliseconds requestDeadline;  // from a request's first byte to its end
        std::chrono::milliseconds senderPause;    // longest pause inside one long request
        std::chrono::milliseconds stopGrace;      // writing a last answer once the server stops
    };

    PipeEndpoint(IPCServer& server, std::string requestPath, std::string responsePath, const Limits& limits);
    ~PipeEndpoint();
    PipeEndpoint(const PipeEndpoint&) = delete;
    PipeEndpoint& operator=(const PipeEndpoint&) = delete;

    // Makes both pipes (a node of another user, a link or another kind of file at a path is replaced where
    // this process may remove it) and opens the request pipe for the reader. False, after an error log,
    // when the pipes cannot be had; nothing of them is left then.
    bool prepare();
    // Starts the pipe reader (after a true prepare()). `key`, when not null, seals the answers to sealed
    // requests (copied); `wakeFd` turns readable when the server stops.
    void start(const AnswerSeal::Key* key, int wakeFd);
    // Joins the pipe reader, if it runs. Call once the server is stopping and the wake descriptor is
    // readable; returns within a few seconds then. Safe to call more than once.
    void stop();
    // Removes both pipes (those still the ones prepare() made).
    void removeNodes();

private:
    enum class PipeRead { Request, Empty, Stopped };

    void readRequests();  // the pipe reader's body
    // The answer bytes for one request line (sealed when the request is), terminator included.
    std::string answerFor(const std::string& line);
    PipeRead readRequest(int fd, std::string* request);
    void discardPending(const char* why);
    // Reads and drops a cut line's rest up to its line end, its sender's close or requestDeadline.
    // Returns false when the server is stopping.
    bool dropRestOfCutLine(int fd);
    bool responseReaderPresent();
    void discardResponseLeftovers();
    void writeAnswer(const std::string& answer, Clock::time_point requestEnd);

    IPCServer& server_;
    const std::string requestPath_;
    const std::string responsePath_;
    const Limits limits_;
    NodeId requestNode_;
    NodeId responseNode_;
    AnswerSeal::Key key_{};
    bool haveKey_ = false;  // set by start(), before the reader starts
    int wakeFd_ = -1;       // set by start()
    UniqueFd firstRequestReader_;  // opened by prepare(), handed to the reader
    // Reader thread only: bytes read but not yet a whole request, when the first of them came, and when
    // the last read brought some.
    std::string pending_;
    Clock::time_point pendingStart_;
    Clock::time_point lastChunk_;
    bool lastReadFull_ = false;  // the last read filled its buffer: the sender's write went on
    // The response pipe's write end, kept open from the first answer to the end of the reader: a client
    // never sees the end of one answer's writer as the end of its own (reader thread only).
    UniqueFd responseWriter_;
    std::thread reader_;
};
