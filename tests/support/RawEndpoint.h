// RawEndpoint: byte-level test clients of the command interface, so tests see the exact wire bytes
// (terminators included) and can misbehave on purpose. Every call is bounded by `timeout`.
#pragma once

#include <chrono>
#include <string>

class RawEndpoint {
public:
    // Writes `request` to the request pipe, closes it, and returns every byte read from the response
    // pipe up to and including 0x01 (or what came before the time-out / the writer's close).
    static std::string pipeExchange(const std::string& requestPipe, const std::string& responsePipe,
                                    const std::string& request,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(8));
    // Connects to the socket, sends `bytes` and returns everything received until the server closes.
    static std::string socketExchange(const std::string& socketPath, const std::string& bytes,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(8));
    // Connects and returns the connected descriptor (-1 on failure); the caller closes it.
    static int socketConnect(const std::string& socketPath);
};
