// Framing throughput: 16 KiB messages framed, sent over a loopback TCP pair and read back through the
// transport, with compressible and random bodies; raw memcpy and raw LZ4 block calls on the same bodies
// are measured in the same run as the ceiling. Prints frames/s and MB/s (of message bytes) per case.
#include <lz4.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "link/MessageFields.h"
#include "link/TCPTransport.h"

namespace {
// Message bytes per frame; report's MB/s counts these bytes only, so 20,000 frames make 327.68 MB.
constexpr uint32_t kMessageSize = 16384;
constexpr int kFrames = 20000;
using Clock = std::chrono::steady_clock;

// A fixed seed of 1 makes the random body the same on every run. The compressible body repeats a
// 26-character phrase, raised by i / 4096 so each 4 KiB quarter differs: i = 5000 takes phrase
// character 8, plus 1.
std::vector<unsigned char> makeBody(bool random) {
    std::vector<unsigned char> body(kMessageSize);
    std::mt19937 rng(1);
    for (uint32_t i = 0; i < kMessageSize; ++i)
        body[i] = random ? uint8_t(rng()) : uint8_t("USB bulk transfer payload "[i % 26] + (i / 4096));
    // Bytes 29..32 get the length after the first 33 bytes, 16351. That is the same size passed to
    // Message::allocate in throughTransport, so the memcpy there fills the message exactly.
    MessageFields::writeU32(body.data() + 29, kMessageSize - 33);
    body[0] = 13;
    return body;
}

// Rates divide by the measured seconds. A -1 from a failed transport setup therefore prints
// negative figures.
void report(const char* name, double seconds, int frames) {
    double mb = double(frames) * kMessageSize / 1e6;
    std::printf("%-34s %10.0f frames/s %9.1f MB/s\n", name, frames / seconds, mb / seconds);
}

// Binding port 0 lets the kernel pick a free loopback port, which getsockname writes back into
// address for connect. Connecting before accept works because listen's backlog holds the pending
// connection.
bool loopbackPair(int* a, int* b) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    *a = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(*a, reinterpret_cast<sockaddr*>(&address), length) != 0) return false;
    *b = accept(listener, nullptr, nullptr);
    close(listener);
    return *b >= 0;
}

double memcpyCeiling(const std::vector<unsigned char>& body) {
    std::vector<unsigned char> target(body.size());
    auto start = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
        std::memcpy(target.data(), body.data(), body.size());
        // The empty asm with a memory clobber keeps the compiler from dropping the copies whose
        // target is never read.
        asm volatile("" : : "r"(target.data()) : "memory");
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double lz4Ceiling(const std::vector<unsigned char>& body) {
    // LZ4_compressBound sizes the block for the worst case, including the random body that does
    // not shrink.
    std::vector<char> block(size_t(LZ4_compressBound(int(body.size()))));
    std::vector<char> back(body.size());
    auto start = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
        int n = LZ4_compress_default(reinterpret_cast<const char*>(body.data()), block.data(), int(body.size()),
                                     int(body.size()));
        // Decompression runs only when compression returned a positive size.
        if (n > 0) LZ4_decompress_safe(block.data(), back.data(), n, int(back.size()));
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double throughTransport(const std::vector<unsigned char>& body) {
    int a, b;
    if (!loopbackPair(&a, &b)) return -1;
    TCPTransport sender(a, nullptr, "127.0.0.1", 0, false), receiver(b, nullptr, "127.0.0.1", 0, false);
    // The clock starts before the reader thread and stops after join, so every read of all kFrames
    // frames is inside the time.
    auto start = Clock::now();
    std::thread reader([&] {
        for (int i = 0; i < kFrames; ++i) receiver.readMsg();  // freed at once
    });
    // frameBuffer is reused by every sendMsg call.
    std::vector<unsigned char> frameBuffer;
    for (int i = 0; i < kFrames; ++i) {
        MessagePtr message = Message::allocate(0, kMessageSize - 33);
        std::memcpy(message.get(), body.data(), body.size());
        sender.sendMsg(std::move(message), &frameBuffer);  // not sent: freed here
    }
    reader.join();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sender.shutdown();
    receiver.shutdown();
    return seconds;
}
}  // namespace

int main() {
    // The compressible case runs first, then the random one, each with a new body.
    for (bool random : {false, true}) {
        std::vector<unsigned char> body = makeBody(random);
        std::printf("-- %s 16 KiB bodies, %d frames\n", random ? "random" : "compressible", kFrames);
        report("memcpy (ceiling)", memcpyCeiling(body), kFrames);
        report("LZ4 compress+decompress (ceiling)", lz4Ceiling(body), kFrames);
        report("sendMsg+readMsg over loopback", throughTransport(body), kFrames);
    }
    return 0;
}
