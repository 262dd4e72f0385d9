// ReceivedItem: what a link's reader hands on to the link's receiver: a whole message, or a frame left
// encoded (EncodedFrame) for the receiver to decode on its own thread; or the notice of a message left
// behind on the link (over the size its type may carry: its header alone, with the data length it
// announced); or, from the link's close, the stop that ends the receiver's queue (nothing queued after it is
// handled). A value of two owning handles, at most one of them set, and its kind: it is moved, never
// copied, and frees what it holds when it goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "link/EncodedFrame.h"
#include "link/Message.h"

struct ReceivedItem {
    enum class Kind : uint8_t { Data, Stop, LeftBehind };

    MessagePtr message;  // for LeftBehind: the header alone (dataLen 0)
    EncodedFramePtr encoded;
    Kind kind = Kind::Data;
    uint32_t announced = 0;  // LeftBehind: the data length the header announced

    static ReceivedItem of(MessagePtr message) { return ReceivedItem{std::move(message), nullptr}; }
    static ReceivedItem of(EncodedFramePtr encoded) { return ReceivedItem{nullptr, std::move(encoded)}; }
    static ReceivedItem stop() { return ReceivedItem{nullptr, nullptr, Kind::Stop}; }
    // The notice of the message of `header` left behind (empty when no memory could be had for it).
    static ReceivedItem leftBehind(const MSG_HEADER& header) {
        MessagePtr head = Message::allocate(header.type, 0);
        if (!head) return ReceivedItem{};
        std::memcpy(head.get(), &header, sizeof header);
        head->dataLen = 0;
        return ReceivedItem{std::move(head), nullptr, Kind::LeftBehind, header.dataLen};
    }

    bool empty() const { return !message && !encoded; }
    bool isStop() const { return kind == Kind::Stop; }
    bool isLeftBehind() const { return kind == Kind::LeftBehind; }
    // The bytes it stands for: the message's, or what the frame decodes to.
    size_t bytes() const {
        if (message) return size_t(Message::totalSize(message.get()));
        return encoded ? encoded->decodedBytes() : 0;
    }
    // Frees what it holds and empties it.
    void release() {
        message.reset();
        encoded.reset();
    }
};
