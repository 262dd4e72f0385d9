// DriverReceiveBlocks: where a driver user client puts a large message it receives without waiting, instead of
// the receive buffer: a block of the receiver's own, which can become the message as it is, so the message's
// bytes are not copied out of a receive buffer again (and no buffer of the largest message's size stays).
//
// Ownership: the provider owns every block it gives; the user client only writes into the one it was given
// last, until it reports it filled or the channel closes.
// Threading: called on the thread that receives (the one that calls DriverUserClient::receiveNow).
#pragma once

#include <cstddef>

class DriverReceiveBlocks {
public:
    virtual ~DriverReceiveBlocks() = default;
    // A block of `bytes` for one whole message of that size (its header and data), or null: then the message
    // goes into the receive buffer as any other.
    virtual unsigned char* blockFor(size_t bytes) = 0;
    // The message in the block given last is whole (receiveNow returns DRIVER_SUCCESS for it and leaves the
    // receive buffer as it was).
    virtual void blockFilled() = 0;
};
