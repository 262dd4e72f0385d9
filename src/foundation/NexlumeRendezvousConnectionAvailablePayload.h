// NexlumeRendezvousConnectionAvailablePayload: a rendezvous peer path is ready; the rendezvous lookup
// builds its transport from these values. EVT_NEXLUME_RENDEZVOUS_CONNECTION_AVAILABLE; usable only inside one process.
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


    int32_t socket = -1;                // the UDP socket of the punched path
    sockaddr_storage peerAddress;       // the server's end of the path (zeroed by the constructor)
    sockaddr_storage localAddress;      // the socket's own end (zeroed by the constructor)
    std::array<uint8_t, 16> peerId{};   // the server's rendezvous id as it sent it
    std::array<uint8_t, 32> ownKey{};   // the key shared with the rendezvous service
    std::array<uint8_t, 32> peerKey{};  // the server's key (for datagrams to the server)
    wxString serial;                    // the label under which the found server is reported
    char handOver = 0;                  // non-zero: the client waits for the server to open the peer link
};
