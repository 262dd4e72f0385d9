// ReceivedItem: what a link's reader hands on to the link's receiver: a whole message, or a frame left
// encoded (EncodedFrame) for the receiver to decode on its own thread. A plain value of two pointers, at most
// one of them set: whoever holds it owns what it points at, and hands it on or calls release().
#pragma once

#include <cstddef>

#include "link/EncodedFrame.h"
#include "link/Message.h"

struct ReceivedItem {
    MSG_HEADER* message = nullptr;
    EncodedFrame* encoded = nullptr;

    static ReceivedItem of(MSG_HEADER* message) { return ReceivedItem{message, nullptr}; }
    static ReceivedItem of(EncodedFrame* encoded) { return ReceivedItem{nullptr, encoded}; }

    bool empty() const { return !message && !encoded; }
    // The bytes it stands for: the message's, or what the frame decodes to.
    size_t bytes() const {
        if (message) return size_t(Message::totalSize(message));
        return encoded ? encoded->decodedBytes() : 0;
    }
    // Frees what it holds and empties it.
    void release() {
        Message::release(message);
        EncodedFrame::release(encoded);
        message = nullptr;
        encoded = nullptr;
    }
};
