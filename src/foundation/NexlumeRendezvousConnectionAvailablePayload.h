// NexlumeRendezvousConnectionAvailablePayload: a rendezvous peer path is ready; the rendezvous lookup
// builds its transport from these values. Event 94; usable only inside one process.
// Ownership: `socket` changes hands with the event (the receiving lookup gives it to the transport).
// The rendezvous module fills the fields one by one; there is no constructor besides default and copy.
#pragma once

#include <array>
#include <cstdint>

#include <sys/socket.h>

#include <wx/object.h>
#include <wx/string.h>

class NexlumeRendezvousConnectionAvailablePayload : public wxObject {
public:
    NexlumeRendezvousConnectionAvailablePayload();
    NexlumeRendezvousConnectionAvailablePayload(const NexlumeRendezvousConnectionAvailablePayload& other);
    NexlumeRendezvousConnectionAvailablePayload& operator=(const NexlumeRendezvousConnectionAvailablePayload& other);
    ~NexlumeRendezvousConnectionAvailablePayload() override = default;

    // Assigns every field of `other` (safe on itself).
    void copyIn(const NexlumeRendezvousConnectionAvailablePayload& other);

    int32_t socket = -1;                  // the UDP socket of the punched path
    sockaddr_storage peerSocketAddress;   // the peer's end of the path (zeroed by the constructor)
    sockaddr_storage localSocketAddress;  // the local end of the path (zeroed by the constructor)
    std::array<uint8_t, 16> peerId{};     // the peer's rendezvous identifier
    std::array<uint8_t, 32> keyBlock1{};  // first key block of the rendezvous exchange
    std::array<uint8_t, 32> keyBlock2{};  // second key block of the rendezvous exchange
    wxString serverSerial;                // the serial under which the found server is reported
    int8_t mode = 0;                      // the rendezvous exchange's mode byte
};
