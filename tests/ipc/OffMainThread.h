// runOffMainThread: runs a blocking call (a command-interface client) on its own thread while the test's
// main thread dispatches bus events, as the client's main thread would; returns the call's result.
#pragma once

#include <chrono>
#include <future>

#include "support/WxTestApp.h"

template <class F>
auto runOffMainThread(F call, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    auto future = std::async(std::launch::async, std::move(call));
    testsupport::pumpUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                           timeout);
    return future.get();
}
