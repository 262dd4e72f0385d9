/*
 * Answers a "-t <command>" line before the program library loads. plainCommandOf and
 * emptyCommandOf pick out such a line, and send() passes the command through CommandExchange and
 * maps the answer to an exit status. Every line this code prints goes through printLine to
 * standard error. printable() keeps an answer only when all of its bytes form valid UTF-8.
 */
#include "app/OneShotSender.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "entry/CommandExchange.h"
#include "entry/PlainCommands.h"

namespace {
void printLine(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    // An empty text still prints a bare line end, so each outcome takes exactly one line.
    if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
}

// A text shorter than the prefix compares unequal, so an answer "FAIL" does not count as "FAILED".
bool startsWith(const std::string& text, const char* prefix) { return text.compare(0, std::strlen(prefix), prefix) == 0; }

// Length of the UTF-8 sequence that starts at text[at] (RFC 3629: no overlong forms, no surrogates, nothing
// above U+10FFFF), or 0 when none does.
size_t sequenceAt(const std::string& text, size_t at) {
    // Past the end the lambda yields 0, which no tail range accepts, so a sequence cut short by
    // the text's end gives 0.
    const auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const unsigned lead = byte(at);
    if (lead < 0x80) return 1;
    const auto tail = [&](size_t i, unsigned low, unsigned high) { return byte(i) >= low && byte(i) <= high; };
    if (lead >= 0xc2 && lead <= 0xdf) return tail(at + 1, 0x80, 0xbf) ? 2 : 0;
    if (lead >= 0xe0 && lead <= 0xef) {
        // Example: E0 80 80 is refused because after E0 the second byte must be A0..BF, which
        // rules out overlong forms; after ED it must be 80..9F, which keeps surrogates out.
        const unsigned low = lead == 0xe0 ? 0xa0 : 0x80, high = lead == 0xed ? 0x9f : 0xbf;
        return tail(at + 1, low, high) && tail(at + 2, 0x80, 0xbf) ? 3 : 0;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        // After F0 the second byte must be 90..BF (no overlong form), and after F4 it must be
        // 80..8F, which stops at U+10FFFF.
        const unsigned low = lead == 0xf0 ? 0x90 : 0x80, high = lead == 0xf4 ? 0x8f : 0xbf;
        return tail(at + 1, low, high) && tail(at + 2, 0x80, 0xbf) && tail(at + 3, 0x80, 0xbf) ? 4 : 0;
    }
    return 0;
}
}  // namespace

bool OneShotSender::emptyCommandOf(int argc, char** argv) {
    return argc == 3 && std::strcmp(argv[1], "-t") == 0 && PlainCommands::isBlank(argv[2]);
}

int OneShotSender::refuseEmptyCommand() {
    printLine(PlainCommands::noCommandAnswer);
    return 2;
}

int OneShotSender::refuseEnvironment(const std::string& refusal) {
    printLine(refusal);
    return 2;
}

std::string OneShotSender::plainCommandOf(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "-t") != 0) return std::string();
    const std::string command = argv[2];
    // A command starting with '-' is left to the full parser, as is any command PlainCommands does
    // not contain.
    if (command.empty() || command[0] == '-' || !PlainCommands::contains(command)) return std::string();
    return command;
}

int OneShotSender::send(const std::string& command) {
    std::signal(SIGPIPE, SIG_IGN);  // a closed standard error ends the printing, not the process
    std::string answer, error;
    if (!CommandExchange::send(command, false, &answer, &error)) {
        printLine(error);
        return 2;
    }
    const std::string text = printable(answer);
    printLine(text);
    // An answer that was not UTF-8 prints as an empty line and exits 0, since the prefix checks
    // see empty text.
    if (startsWith(text, "FAILED")) return 1;
    if (startsWith(text, "ERROR")) return 2;
    return 0;
}

std::string OneShotSender::printable(const std::string& answer) {
    for (size_t at = 0; at < answer.size();) {
        const size_t length = sequenceAt(answer, at);
        // One bad sequence anywhere drops the whole answer, not just the bad bytes.
        if (length == 0) return std::string();
        at += length;
    }
    return answer;
}
