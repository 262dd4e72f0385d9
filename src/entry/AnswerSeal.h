// AnswerSeal: ties an answer on the shared response pipe to the request it answers. The pipes are open to
// every local user, so any of them can write an answer there, and two senders at once can read each other's.
// A sender that holds the server's pipe key (PipeKeyFile: readable only by the server's user) may seal its
// request: it sends "\x02<nonce>\x02<command>" (the nonce 32 hex digits, fresh for each request), and the
// server answers "\x02<seal>\x02<answer>", the seal being the HMAC-SHA256 (64 hex digits) under the key of
// the nonce, the command and the answer. The sender takes only an answer whose seal it can recompute, so a
// forged answer, another request's answer or an answer to another command under a stolen nonce is never
// taken for its own. A request without the mark is a plain request and is answered plainly.
//
// Parsers only: no I/O besides the system's random source in newNonce()/newKey(). Stateless; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <string>

class AnswerSeal {
public:
    static constexpr size_t keyBytes = 32;
    static constexpr size_t nonceDigits = 32;
    static constexpr size_t sealDigits = 64;
    static constexpr char mark = 0x02;
    // "\x02" + seal + "\x02": the bytes before the answer itself.
    static constexpr size_t answerPrefixBytes = sealDigits + 2;
    using Key = std::array<unsigned char, keyBytes>;

    // "\x02<nonce>\x02<command>".
    static std::string sealedRequest(const std::string& nonce, const std::string& command);
    // Looks for a sealed request in one request line (its line end already removed). True with the nonce and
    // the command after the mark; `skipped` receives the count of bytes before the mark (another sender's
    // unfinished bytes that ran into this line). False for a plain request.
    static bool openRequest(const std::string& line, std::string* nonce, std::string* command, size_t* skipped);

    // The sealed answer (without the pipe's terminator).
    static std::string sealedAnswer(const Key& key, const std::string& nonce, const std::string& command,
                                    const std::string& answer);
    // True when `bytes` (one whole answer, terminator removed) carries the seal of this request; `answer`
    // then receives the answer itself.
    static bool openAnswer(const Key& key, const std::string& nonce, const std::string& command,
                           const std::string& bytes, std::string* answer);
    // False once the first bytes of an answer show that it cannot be a sealed one (`prefix` may be shorter
    // than answerPrefixBytes: true while it still could be).
    static bool mayBeSealed(const char* prefix, size_t length);

    // 32 fresh hex digits; empty when the system's random source fails.
    static std::string newNonce();
    // A fresh key; false when the system's random source fails.
    static bool newKey(Key* key);
    // The key as 64 hex digits, and back (false unless exactly 64 hex digits).
    static std::string keyText(const Key& key);
    static bool parseKey(const std::string& text, Key* key);

private:
    static std::string seal(const Key& key, const std::string& nonce, const std::string& command,
                            const std::string& answer);
};
