// MessageSizeLimits: the most data bytes a server's message may carry, by its type, from what the
// protocol's layouts give each type; a message that announces more is left behind on the link (its bytes read
// past, never held, and counted as dropped), so that a server cannot make a small kind of message cost
// megabytes. A pure table: no state, no I/O.
//
// Which types may be large, and why:
//   - the USB answers that go to the driver (control, isochronous and the driver-path replies): as large as
//     the format allows (50 MiB, the driver's own buffer), but only for a device bound through the link or
//     with a use request under way; for any other device the answer would be dropped whatever its size, so
//     beyond the size the loop handles itself it is left behind at once;
//   - the bind answer: the device's descriptors and, from byte 65558 on, its product name (about 64 KiB);
//   - the administration document and the answers of remote commands: the administration channel's own
//     limit (2 MiB; a document over it is refused by the dialog, which learns its announced size);
//   - the lists of reverse clients and ignored devices: texts of one line per entry, 1 MiB;
//     these four only as the answer to a request of the client (its link says which it owes, OwedAnswers);
//     one nobody asked for may carry `unaskedAnswer`;
//   - the messages a server shows or logs (client messages, notices): 64 KiB of text.
// Every other type has a fixed layout of a few hundred bytes at most (the device record 499, the login
// answer 724, the configuration record 192 bytes) and may carry 4 KiB, room for the fields of newer
// servers; so may a type this client does not handle (it is dropped in any case).
#pragma once

#include <cstdint>

class MessageSizeLimits {
public:
    static constexpr uint32_t fixedLayout = 4 * 1024;
    static constexpr uint32_t text = 64 * 1024;
    static constexpr uint32_t list = 1024 * 1024;
    static constexpr uint32_t bindAnswer = 128 * 1024;
    static constexpr uint32_t adminChannel = uint32_t(2) << 20;  // StartServerAdminPayload::maxDocumentBytes
    static constexpr uint32_t deviceAnswer = 52428800 - 33;      // the format's limit, less the header
    // An answer of the administration channel or a list that no request of the client is owed (OwedAnswers).
    static constexpr uint32_t unaskedAnswer = fixedLayout;
    // A USB answer for a device not bound through the link: up to what the data-path loop hands on itself.
    static constexpr uint32_t unboundDeviceAnswer = 64 * 1024 - 33;

    // True for the USB answers that go to the driver (their size follows the device's transfers).
    static bool isDeviceAnswer(uint8_t type);
    // The most data bytes a message of `type` may carry; `boundDevice`: the message names a device bound
    // through the link (or with a use request under way), which counts only for the USB answers.
    static uint32_t maxDataLen(uint8_t type, bool boundDevice);

    // What a link knows of a message whose header arrived, for its size.
    struct Standing {
        bool boundDevice = false;  // it names a device bound through the link (or with a use request under way)
        bool answerOwed = false;   // it answers a request the client sent (OwedAnswers took that request)
    };
    // The most data bytes the message of `type` may carry on its link: what its type may carry, an answer
    // owed to a request only when the request was sent (one of the server's own accord `unaskedAnswer`).
    static uint32_t admittedDataLen(uint8_t type, const Standing& standing);
};
