// The device-record path: N records (distinct addresses, then the same N again as updates) from one server,
// for N from 10,000 to 200,000, applied three ways: to the state mirror as the main thread applies them (one
// server's list capped at 4,096 devices, the rest dropped), to one server's device list with its capacity
// raised to N (so the index is measured over the whole range), and to a plain hash map of the same records
// copied the same way: the ceiling, measured in the same run. Prints records/s of each and the list/map
// ratio; the figures stay flat as N grows (each record costs the same, the total grows linearly).
//
// Then the way to the main thread: 100,000 records of the same 16 devices posted by another thread as fast
// as it can, and the main thread taking them into the state mirror, once with one bus event a record
// (Bus::post, as a link posted them before) and once through a link's lane (EventLane: a record takes the
// place of its device's waiting one of the same state): the main thread's processor time per record posted,
// the records it was handed, and the time until the last was taken. With "flips" each record switches its
// device's state, so that none takes another's place (the lane's worst case).
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <unordered_map>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include "core/DeviceList.h"
#include "core/StateMirror.h"
#include "foundation/DeviceEvent.h"
#include "foundation/EventBus.h"
#include "foundation/EventLane.h"

namespace {
using Clock = std::chrono::steady_clock;

DeviceEvent record(uint32_t address, uint8_t state) {
    DeviceEvent event;
    event.connectionId = 1;
    event.address = address;
    event.state = state;
    event.product = "Bench Stick";
    event.vendor = "Maker";
    event.deviceSerial = "0123456789";
    return event;
}

template <class Apply>
double recordsPerSecond(uint32_t count, Apply apply) {
    const auto start = Clock::now();
    for (uint8_t state : {uint8_t(1), uint8_t(3)})
        for (uint32_t address = 1; address <= count; ++address) apply(record(address, state));
    return 2.0 * count / std::chrono::duration<double>(Clock::now() - start).count();
}
}  // namespace

// The main thread's processor seconds so far.
double mainThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Applies every device record the bus delivers to a mirror of one server, and counts them.
struct MirrorFeed : wxEvtHandler {
    MirrorFeed() {
        ConnectionEvent server;
        server.connectionId = 1;
        server.state = 3;
        mirror.applyConnectionRecord(server);
        subscriptions.add<EVT_DEVICE_STATE_CHANGE>(this, &MirrorFeed::onRecord);
    }
    void onRecord(wxThreadEvent& event) {
        event.Skip();
        if (auto record = Bus::payloadOf<EVT_DEVICE_STATE_CHANGE>(event)) mirror.applyDeviceRecord(*record);
        ++handed;
    }
    StateMirror mirror;
    size_t handed = 0;
    Bus::Subscriptions subscriptions;
};

struct WayFigures {
    double cpuMicrosPerRecord;
    size_t handed;
    double seconds;
};

// `count` records of 16 devices from another thread, posted by `post`; the main thread takes what comes
// until the poster has ended and nothing waits.
template <class Post>
WayFigures toMainThread(uint32_t count, bool flips, Post post) {
    MirrorFeed feed;
    std::atomic<bool> posted{false};
    const double cpuStart = mainThreadSeconds();
    const auto start = Clock::now();
    std::thread poster([&] {
        for (uint32_t i = 0; i < count; ++i) post(record(1 + i % 16, flips && (i / 16) % 2 ? 3 : 1));
        posted = true;
    });
    wxAppConsole* app = wxAppConsole::GetInstance();
    while (!posted || app->HasPendingEvents()) {
        if (app->HasPendingEvents()) app->ProcessPendingEvents();
        else std::this_thread::yield();
    }
    poster.join();
    app->ProcessPendingEvents();
    return {(mainThreadSeconds() - cpuStart) * 1e6 / count, feed.handed,
            std::chrono::duration<double>(Clock::now() - start).count()};
}

void mainThreadRows() {
    const uint32_t count = 100000;
    std::printf("\nto the main thread: %u records of 16 devices from another thread\n", count);
    std::printf("%-8s %-12s %16s %10s %10s\n", "records", "way", "main us/record", "handed", "seconds");
    for (bool flips : {false, true}) {
        const WayFigures each = toMainThread(count, flips, [](const DeviceEvent& r) { Bus::post<EVT_DEVICE_STATE_CHANGE>(r); });
        const std::shared_ptr<EventLane> lane = EventLane::create(
            {EventLane::serverLink.waiting, EventLane::serverLink.perTurn, EventLane::serverLink.turnTime, std::chrono::seconds(60)});
        const WayFigures laned = toMainThread(count, flips, [&](const DeviceEvent& r) {
            lane->postLatest<EVT_DEVICE_STATE_CHANGE>(r, {r.address, r.state});
        });
        const char* kind = flips ? "flips" : "updates";
        std::printf("%-8s %-12s %16.2f %10zu %10.2f\n", kind, "event each", each.cpuMicrosPerRecord, each.handed, each.seconds);
        std::printf("%-8s %-12s %16.2f %10zu %10.2f   lane/each main time %.2f\n", kind, "lane", laned.cpuMicrosPerRecord,
                    laned.handed, laned.seconds, laned.cpuMicrosPerRecord / each.cpuMicrosPerRecord);
    }
}

int main() {
    wxInitializer init;
    wxLog::EnableLogging(false);
    std::printf("%9s %17s %16s %16s %7s\n", "records", "mirror records/s", "list records/s", "map records/s", "ratio");
    for (uint32_t count : {10000u, 25000u, 50000u, 100000u, 200000u}) {
        StateMirror mirror;
        ConnectionEvent server;
        server.connectionId = 1;
        server.state = 3;
        mirror.applyConnectionRecord(server);
        const double mirrorRate = recordsPerSecond(count, [&](const DeviceEvent& r) { mirror.applyDeviceRecord(r); });
        DeviceList list(count);
        const double listRate = recordsPerSecond(count, [&](const DeviceEvent& r) { list.put(r); });
        std::unordered_map<uint32_t, DeviceEvent> map;
        const double mapRate = recordsPerSecond(count, [&](const DeviceEvent& r) { map[r.address] = r; });
        std::printf("%9u %17.0f %16.0f %16.0f %7.2f\n", count, mirrorRate, listRate, mapRate, listRate / mapRate);
    }
    mainThreadRows();
    return 0;
}
