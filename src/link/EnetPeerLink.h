// EnetPeerLink: a reliable peer link (ENet, one peer, one channel, MTU 900) over a UDP socket that a
// rendezvous exchange punched. The link's host adopts the socket instead of opening one; destroying the
// host closes it.
//
// open() makes the host and either opens the link to the peer or waits for the peer to open it (then only
// a connect from the peer's own address is taken; datagrams from any other source are dropped unread).
// After that a service thread drives the host: received packets go to a queue that recv() reads, a
// disconnect puts the end mark there. Every send is one reliable packet on channel 0, flushed at once.
//
// Locking: one mutex per host, held by every host operation (service, connect, send, flush, destruction);
// the service thread waits on the socket outside it, so a send waits at most for one pass of protocol
// processing, never for the service wait.
// Ownership: the link owns the socket from construction; without open() the destructor closes it.
// Threading: open() on one thread; send() from one writer thread, recv() from one reader thread;
// close() from any thread (makes a blocked recv() return 0); the destructor after close().
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/BlockingQueue.h"

struct _ENetHost;
struct _ENetPeer;
struct _ENetPacket;

class EnetPeerLink {
public:
    static constexpr int kMtu = 900;
    static constexpr int kConnectWaitMs = 3000;
    static constexpr int kServiceWaitMs = 1000;
    static constexpr int kSocketBufferBytes = 262144;

    enum class OpenResult { Linked, NoPeerSlot, TimedOut, HostFailed };

    EnetPeerLink(int socket, const sockaddr_storage& peerAddress, const sockaddr_storage& localAddress);
    ~EnetPeerLink();
    EnetPeerLink(const EnetPeerLink&) = delete;
    EnetPeerLink& operator=(const EnetPeerLink&) = delete;

    // Makes the host; `wait` true: waits up to kConnectWaitMs for the peer's connect; false: connects to
    // the peer and waits as long for the answer. On any failure the host is destroyed and the socket closed.
    OpenResult open(bool wait, int waitMs = kConnectWaitMs);

    // Sends `length` bytes as one reliable packet. Returns `length`; 0 when the link was never opened; -1
    // when the peer is not connected, the link ended, or the packet is too large for the link.
    int send(const void* bytes, int length);
    // Reads one received packet whole (length equal to the packet's) or in two reads (a head, then exactly
    // the rest). Waits for a packet. Returns `length`; 0 when the link ended; -1 when `length` breaks that
    // rule (the packet is dropped).
    int recv(void* buffer, int length);
    // The received packets as a byte stream, without waiting (for a TLS session over the link): bytes
    // copied (> 0), 0 when the link ended, kNothingYet when no byte has arrived. Not mixed with recv().
    static constexpr int kNothingYet = -2;
    int readSome(void* buffer, int length);
    // Waits at most `timeoutMs` until readSome() has bytes or the end to give; false when the time ran out.
    // The reading thread only.
    bool awaitBytes(int timeoutMs);
    // Takes the next received packet whole into `out` (waiting for one); false when the link ended.
    // For peers that read packets rather than a byte stream (test peers). Not mixed with recv().
    bool takePacket(std::vector<uint8_t>* out);
    // Ends the link: tells a connected peer (a disconnect), wakes a blocked recv() (it returns 0), stops
    // and joins the service thread, which destroys the host and closes the socket. Idempotent.
    void close();

    const sockaddr_storage& peerAddress() const { return peerAddress_; }

private:
    struct Packet;
    bool makeHost();
    // Services the host until its first event or the time limit; true when that event was a connect.
    bool awaitConnect(int waitMs);
    void serviceLoop();
    void destroyHost();
    bool waitReadable(int timeoutMs);
    static int interceptForeign(_ENetHost* host, struct _ENetEvent* event);

    sockaddr_storage peerAddress_;
    sockaddr_storage localAddress_;
    int socket_;
    int wake_ = -1;  // eventfd that cuts the service thread's wait short on close()
    bool acceptOnlyPeer_ = false;
    bool everLinked_ = false;  // guarded by hostMutex_
    std::mutex hostMutex_;  // the host lock
    _ENetHost* host_ = nullptr;
    _ENetPeer* peer_ = nullptr;
    std::atomic<bool> stopService_{false};
    std::atomic<bool> closed_{false};
    std::thread serviceThread_;
    BlockingQueue<Packet> received_;
    std::unique_ptr<Packet> current_;  // a packet whose head was read (reader thread only)
    size_t readOffset_ = 0;
    bool ended_ = false;  // the end mark was taken (reader thread only)
};
