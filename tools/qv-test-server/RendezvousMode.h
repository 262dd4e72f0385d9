// The rendezvous mode of the test server: instead of listening on TCP, it registers with a rendezvous
// service (mode byte 1) under its own id and PIN, takes part in the punch exchange as told, opens or
// awaits the peer link on the punched socket, and runs the ordinary server session over that link.
//
// Options: --rendezvous host:port (switches the mode on), --rendezvous-id <base58 16 bytes>,
// --rendezvous-pin <base58 4 bytes>, --rendezvous-address <IPv4 of the interface to register from>,
// --rendezvous-punch answer|punch|both (answer: never punch, only answer the client's PUNCH, so the client
// opens the link; punch: punch and answer nothing, so the server opens it; both: punch and answer),
// --rendezvous-link-never (take the path but never open or accept the link).
// Extra lines on stdout: REGISTERED status=<s>, PATH handOver=<0|1> peer=<a:p>, LINK OPEN, LINK FAILED,
// LINK NEVER, and PACKET REFUSED bytes=<n> for a link packet that is not exactly one frame (with TLS: one
// TLS record), which is dropped as a strict server drops it. With --tls-cert the session runs inside TLS in the server role on the link (TLS_OK ... as
// for TCP).
#pragma once

#include <functional>
#include <string>

struct RendezvousOptions {
    std::string service;  // host:port, empty: the mode is off
    std::string id, pin;
    std::string address;
    std::string punch = "both";
    bool linkNever = false;
    bool enabled() const { return !service.empty(); }
};

// Takes one --rendezvous* argument with its value (none for --rendezvous-link-never). Returns false for
// an unknown option or a bad value; *usedValue tells whether the value was consumed.
bool parseRendezvousOption(const std::string& arg, const std::string& value, RendezvousOptions* options,
                           bool* usedValue);
// Decodes the id and PIN (false when either does not decode).
bool rendezvousIdentity(const RendezvousOptions& options, unsigned char id[16], unsigned char pin[4]);
// Runs the mode until killed; `serve` runs one server session on a stream socket and returns when it ends.
// `tlsRecords`: the session speaks TLS (--tls-cert), so each TLS record, not each frame, is one link packet.
// `chunks`: each piece the session writes is one link packet as it comes (a trickling handshake).
int runRendezvousMode(const RendezvousOptions& options, const std::string& serial, bool tlsRecords, bool chunks,
                      const std::function<void(int fd)>& serve);
