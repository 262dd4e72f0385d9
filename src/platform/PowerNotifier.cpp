#include "platform/PowerNotifier.h"

bool PowerNotifier::start(Callback callback) {
    callback_ = std::move(callback);
    return true;
}

void PowerNotifier::stop() { callback_ = nullptr; }
