// PowerNotifier: tells the core when the system is about to sleep and when it has woken.
//
// The callback runs on the notifier's own thread; for WillSleep the system's sleep is held back until the
// callback returns. This platform delivers no power notifications: start() succeeds and the callback is never
// called. Owned by its creator; stop() (or the destructor) ends any thread it started.
#pragma once

#include <functional>

class PowerNotifier {
public:
    enum class Change { WillSleep, HasWoken };
    using Callback = std::function<void(Change)>;

    ~PowerNotifier() { stop(); }
    // Returns false when the system refuses the registration.
    bool start(Callback callback);
    void stop();

private:
    Callback callback_;
};
