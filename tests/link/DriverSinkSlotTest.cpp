// The driver slot counts the connections inside the current sink, so the sink is deleted only after they
// have left it.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/DriverSinkSlot.h"

namespace {

class NullSink : public DriverSink {
public:
    void tx(MessagePtr, uint16_t) override {}
    void handleBeforeStopUsingDevice(unsigned int, uint16_t) override {}
};

// The order in which the threads reached their marks.
class Marks {
public:
    void add(const std::string& mark) {
        std::lock_guard<std::mutex> lock(mutex_);
        marks_.push_back(mark);
    }
    std::vector<std::string> all() {
        std::lock_guard<std::mutex> lock(mutex_);
        return marks_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> marks_;
};

}  // namespace

TEST(DriverSinkSlotTest, EmptyingTheSlotWaitsForTheUsersStillInsideTheOldSink) {
    NullSink sink;
    DriverSinkSlot slot(&sink);
    Marks marks;
    std::promise<void> inside, leave;
    std::thread user([&] {
        const DriverSinkSlot::Use use = slot.use();
        EXPECT_EQ(use.get(), &sink);
        inside.set_value();
        leave.get_future().wait();
        marks.add("user leaves");
    });
    inside.get_future().wait();
    slot.set(nullptr);
    {
        const DriverSinkSlot::Use later = slot.use();
        EXPECT_FALSE(later) << "a user after set() sees the new (empty) slot";
    }
    std::thread waiter([&] {
        slot.waitUntilUnused();
        marks.add("unused");
    });
    leave.set_value();
    user.join();
    waiter.join();
    EXPECT_EQ(marks.all(), (std::vector<std::string>{"user leaves", "unused"}));
    slot.waitUntilUnused();  // nobody inside: returns at once
}
