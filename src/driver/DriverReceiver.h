// DriverReceiver: the receive side of the driver channel. It takes the driver's messages either on the
// data-path loop (when one runs and the channel offers a socket to watch: greedy reads within the driver's
// turn, a large message received in place into a block of the loop's pool, LargeRequestBlocks) or on a
// receive thread ("driver-rx") of its own, checks each message's claimed length against the receive buffer,
// copies it out into a message of its own and hands it to the bridge (Sink). On the loop, a message the
// bridge could not hand on (its link's hold is full: Sink::stalled) stops the reading of the driver until
// resume(); nothing waits on the loop. The routes, their order and their bounds: DATA-PATH.md.
//
// Ownership: owned by the driver bridge; the sink, the user client, the stop flag and the loop are not owned
// and outlive it. Owns the receive thread, the receive buffer (`bufferSize` bytes, allocated when receiving
// starts, freed when it stops) and the blocks for large messages.
// Threading: useDataLoop, start and stop on the thread that owns the channel (the opening worker or the main
// thread); the reading on the receive thread or the loop thread, which call the sink; resume from any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "driver/DriverThread.h"
#include "driver/LargeRequestBlocks.h"
#include "link/DataPathLoop.h"
#include "link/Message.h"
#include "link/TurnBudget.h"
#include "platform/DriverUserClient.h"

class DriverReceiver : private DataPathLoop::Client {
public:
    static constexpr int maxRxFailures = 10;  // the eleventh failure ends the receive thread

    class Sink {
    public:
        virtual ~Sink() = default;
        // One message from the driver, its owner now (the reading thread).
        virtual void received(MessagePtr message) = 0;
        // The loop is about to read the driver (true), or will not after all (false): the bridge's side of
        // reading on the loop (never waiting, batching its sends in the loop's rounds) is switched so.
        virtual void loopReceiving(bool on) = 0;
        // Offers the message kept back again: true when none is left (loop thread).
        virtual bool stallCleared() = 0;
        // True while a message is kept back because its link's hold is full (loop thread).
        virtual bool stalled() const = 0;
        // The receiving has ended (the reading thread, or the starting thread when it could not begin).
        virtual void receiveEnded() = 0;
    };

    // `stopping`: set by the bridge when it closes the channel; the reading ends on it.
    DriverReceiver(Sink& sink, DriverUserClient& userClient, const std::atomic<bool>& stopping)
        : sink(sink), userClient(userClient), stopping(stopping) {}
    ~DriverReceiver() override { stop(); }

    // The loop that reads the driver when it runs (not owned; null: a receive thread reads). Not while receiving.
    void useDataLoop(DataPathLoop* loop);
    // Starts reading with a receive buffer of `bufferSize` bytes, on the loop when it runs and the channel
    // offers a socket, else on the receive thread. False when no thread could start. A receive buffer the
    // driver refuses ends the receiving at once (Sink::receiveEnded) and still counts as started.
    bool start(uint32_t bufferSize);
    // Ends the reading (after the bridge set `stopping`): joins the receive thread (interrupting the channel
    // when it has not ended within a short time), or takes the channel out of the loop, which returns once
    // the loop has left this; then gives the receive buffer back to the driver and frees it. Idempotent.
    void stop();
    // The loop reads the driver again (a hold had room); any thread.
    void resume();

private:
    void rxThreadRoutine();
    // The receive side on the loop: reads every whole message that has arrived, unless one is stalled.
    void onReadable() override;
    void onWritable() override {}
    // One turn's reads within `budget` (loop thread).
    void readLoopTurn(TurnBudget& budget);
    // The loop's receive side has ended (loop thread): no more reads.
    void endLoopReceive();
    // Copies the message in `buffer` out into one of its own and hands it on; a claimed length beyond the
    // buffer drops it. The header is cleared for the next receive.
    void receiveOne(unsigned char* buffer);
    // Allocates the receive buffer and gives it to the driver; false (logged, nothing kept) when either fails.
    bool prepareBuffer();
    void freeBuffer();

    Sink& sink;
    DriverUserClient& userClient;
    const std::atomic<bool>& stopping;
    DataPathLoop* dataLoop = nullptr;  // not owned; reads the driver when loopFd >= 0
    uint32_t bufferSize = 0;
    unsigned char* rxBuffer = nullptr;  // the loop's receive buffer (bufferSize bytes)
    DriverBufferRecord rxRecord{};
    DriverThread rxThread;
    int loopFd = -1;
    bool loopReceiveEnded = false;  // loop thread only
    LargeRequestBlocks loopRxBlocks;  // the loop's large messages, received in place (blocks of the loop's pool)
};
