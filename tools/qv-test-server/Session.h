// Session: one client session of the test server: it answers login (protocol version 8 unless told
// otherwise), server pings, device enumeration, use and stop-using requests, passwords, time in use,
// nicknames, the administration channel (AdminService.h) and the server settings (ServerSettings.h), echoes
// USB requests with their reply type, and prints one line per event on stdout so tests can assert on what
// the client sent:
//   CONNECTED / DISCONNECTED    per client
//   RX type=<t> size=<total>    every message received (total = 33 + dataLen; none for USB traffic, types
//                               20 and up, with --quiet-usb)
//   REQ type=<t> address=<a> data=<hex of up to 512 data bytes>   with --print-requests, after the RX line
//   LOGIN clientId=<text> host=<text>
//   PING_ACK time=<seconds>
//   BAD_FRAME <reason>          a frame that breaks the format (the client is then dropped)
//   PASSWORD address=<a> ok=<0|1> prefix=<text after the 32 digits>   every password request (type 66)
//   BOUND address=<a>           a bind the server granted (even with --quiet-usb)
//   NICKNAME address=<a> name=<text>   a nickname request (42); the device's record, with it, goes again
//   STOPPED_READING             --stop-reading-after N: neither reads nor sends until the client leaves
//   FLOODED records=N           --flood-records N: N records of distinct addresses from 100000 on after the
//                               devices' records at enumeration
//   ADMIN_REQUESTED             the client asked for the administration document (54); the answer (55) is out
// The device answers: --bind-result address:r1,r2,... (given in turn, the last one repeats),
// --unbind-result address:result, --password address:md5hex (the bind answers -7 until a password request
// with that digest arrives, -8 after a wrong one; every password request is acknowledged with type 67),
// --time-in-use N (answers type 81 with type 82 carrying N). A device shown in use by another client
// refuses a bind with -5 unless --bind-result says otherwise. As a real server does, it sends a device's
// record again after every bind answer and every unbind (--no-push-records: never; --push-changes-only:
// only after one that changed whether the device is bound). Each session starts with no device bound and
// no password given (a server frees a client's devices when it leaves). The hostile behaviours after enumeration are in Floods.h.
//
// Signals (their handlers only set the flags; the session looks at them at least every 100 ms):
// SIGUSR1 frees every device held by another client (its record, state 1 and no client, is sent, and
// RELEASED address=<a> printed); SIGUSR2 sends the administration document (type 55) unasked and prints
// ADMIN_PUSHED; SIGHUP sends the largest frame (Floods::sendBigFrame); SIGWINCH switches the messages of
// --unknown-per-second on and off (Floods::toggleUnknown).
// Threading: one session at a time, on the thread that runs it.
#pragma once

#include <csignal>

#include "Options.h"
#include "ServerLink.h"

extern volatile sig_atomic_t releaseRequested;
extern volatile sig_atomic_t adminPushRequested;
extern volatile sig_atomic_t bigFrameRequested;
extern volatile sig_atomic_t unknownToggleRequested;

// Runs one session on `link` until the client leaves, the link breaks or an option ends it. The devices'
// state in `options` carries over to the next session (their bindings do not).
void runSession(ServerLink& link, Options& options);
