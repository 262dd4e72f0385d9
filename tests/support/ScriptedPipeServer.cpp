/*
 * A one-shot fake server on two FIFOs. Its thread drains the request pipe until the client closes
 * it or it stays silent 10 s. It then writes the scripted answer and 0x01 to the response pipe,
 * retrying the open every 5 ms up to 1000 times until a reader appears. The destructor joins that
 * thread.
 */
#include "support/ScriptedPipeServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

ScriptedPipeServer::ScriptedPipeServer(const std::string& request, const std::string& response,
                                       const std::string& answer) {
    ::mkfifo(request.c_str(), 0600);
    ::mkfifo(response.c_str(), 0600);
    // Non-blocking, so the constructor returns before any client opens the request pipe for
    // writing.
    reader_ = ::open(request.c_str(), O_RDONLY | O_NONBLOCK);
    thread_ = std::thread([this, response, answer] {
        char buffer[512];
        pollfd p{reader_, POLLIN, 0};
        // read returns 0 once the client closes its write end, which ends the draining.
        while (::poll(&p, 1, 10000) > 0 && ::read(reader_, buffer, sizeof buffer) > 0) {
        }
        for (int i = 0; i < 1000; ++i) {
            // A non-blocking write open of a FIFO fails until the client has opened it for
            // reading, hence the retries.
            int fd = ::open(response.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                std::string bytes = answer + '\x01';
                (void)!::write(fd, bytes.data(), bytes.size());
                ::close(fd);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
}

ScriptedPipeServer::~ScriptedPipeServer() {
    thread_.join();
    ::close(reader_);
}
