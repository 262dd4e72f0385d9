// LinkClose: the close of a server link, one fixed order over its parts: stop reading, stop the timers,
// shut the transport, end the transmit side, join the link's threads, leave the data-path loop, stop the
// protocol handler, free the buffers. Each step relies on those before it: nothing is read or timed once
// the link is shut, no thread is joined that could still wait for the peer or for room to send, the loop has
// left before the handler it feeds goes, and the buffers go last, once nothing reads or writes them.
//
// Ownership: owns nothing; the parts are the link's (Connection implements Parts). Threading: run() on the
// thread that closes the link (its close thread, or the main thread deleting a link never closed).
#pragma once

class LinkClose {
public:
    // The steps of a link's close, each of its own parts.
    class Parts {
    public:
        virtual ~Parts() = default;
        virtual void stopReading() = 0;    // the reader ends at its next item; a wait for frame memory ends
        virtual void stopTimers() = 0;     // keep-alive, reviews, retries: cancelled, and never armed again
        virtual void shutTransport() = 0;  // the socket is shut: a connect, read or send under way ends
        virtual void endTransmit() = 0;    // later messages are refused; senders waiting for room go on
        virtual void joinThreads() = 0;    // connect, receive and transmit threads joined
        virtual void leaveLoop() = 0;      // returns once the data-path loop has left this link
        virtual void stopHandler() = 0;    // the protocol handler ends its thread and goes
        virtual void freeBuffers() = 0;    // the transport's buffers go back
    };

    // Runs the steps in their order.
    static void run(Parts& parts);
};
