// libFuzzer target: arbitrary bytes as what the shared response pipe carries while a sealed request waits for
// its answer, fed in pieces whose sizes the input chooses, and the same bytes as a request line. Besides not
// crashing: an answer is taken only when it carries this request's seal, so a taken answer must reappear
// sealed, byte for byte, in the input; a request line found sealed must hold its mark, nonce and command.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "entry/AnswerSeal.h"
#include "entry/SealedAnswerPicker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    AnswerSeal::Key key;
    key.fill(0x5a);
    const std::string nonce = "00112233445566778899aabbccddeeff";
    const std::string command = "VERSION";

    SealedAnswerPicker picker(key, nonce, command);
    std::string answer;
    bool taken = false;
    for (size_t at = 0; at < size && !taken;) {
        const size_t piece = 1 + static_cast<unsigned char>(input[at]) % 64;
        const size_t length = std::min(piece, size - at);
        taken = picker.feed(input.data() + at, length, &answer);
        at += length;
    }
    if (taken && input.find(AnswerSeal::sealedAnswer(key, nonce, command, answer) + '\x01') == std::string::npos)
        std::abort();

    std::string foundNonce, foundCommand;
    size_t skipped = 0;
    if (AnswerSeal::openRequest(input, &foundNonce, &foundCommand, &skipped) &&
        input.compare(skipped, std::string::npos, AnswerSeal::sealedRequest(foundNonce, foundCommand)) != 0)
        std::abort();
    return 0;
}
