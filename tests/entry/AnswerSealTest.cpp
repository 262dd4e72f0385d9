// Sealed pipe answers: a sender takes only the answer sealed for its own request, whatever else the shared
// response pipe carries, and reads the key only from a file that no other user could have written or read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "entry/AnswerSeal.h"
#include "entry/EndpointPaths.h"
#include "entry/PipeKeyFile.h"
#include "entry/SealedAnswerPicker.h"
#include "support/ChildProcess.h"

using testsupport::TempDir;
using testsupport::writeFile;

namespace {
// Builds a key with every byte set to `fill`, so two different fills give two different keys for
// the wrong-key cases.
AnswerSeal::Key keyOf(unsigned char fill) {
    AnswerSeal::Key key;
    key.fill(fill);
    return key;
}
// 32 lower-case hex digits: the shape the request cases below accept as a nonce, unlike the short,
// non-hex and upper-case ones they refuse.
const std::string kNonce = "0123456789abcdef0123456789abcdef";
}  // namespace

TEST(AnswerSeal, ARequestIsFoundInItsLineAndPlainRequestsStayPlain) {
    struct Case {
        const char* name;
        std::string line;
        bool sealed;
        std::string command;
        size_t skipped;
    };
    // Per the cases below, a sealed request reads as a mark, the nonce, a second mark, then the
    // command, and openRequest finds it anywhere in the line.
    const std::string sealed = AnswerSeal::sealedRequest(kNonce, "VERSION");
    // Everything after the second mark is the command, marks included, so "A\x02B" comes back
    // whole; with nothing after that mark the command is empty but the request still counts as
    // sealed.
    const Case cases[] = {
        {"sealed", sealed, true, "VERSION", 0},
        {"another sender's bytes ran into it", "ZZZ" + sealed, true, "VERSION", 3},
        {"a command with marks of its own", AnswerSeal::sealedRequest(kNonce, "A\x02" "B"), true, "A\x02" "B", 0},
        {"plain", "VERSION", false, "", 0},
        {"nonce too short", "\x02" "0123\x02" "VERSION", false, "", 0},
        {"nonce not hex", "\x02" + std::string(32, 'g') + "\x02" "VERSION", false, "", 0},
        {"upper-case hex is not ours", "\x02" + std::string(32, 'A') + "\x02" "VERSION", false, "", 0},
        {"no closing mark", "\x02" + kNonce + "VERSION", false, "", 0},
        {"a mark at the very end", "\x02" + kNonce + "\x02", true, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string nonce, command;
        // Starts at 99 so a sealed case passes only if openRequest writes the count; with "ZZZ" in
        // front it must be 3, the bytes before the first mark.
        size_t skipped = 99;
        EXPECT_EQ(AnswerSeal::openRequest(c.line, &nonce, &command, &skipped), c.sealed);
        // For a plain line only the result is checked, not what the outputs hold.
        if (!c.sealed) continue;
        EXPECT_EQ(nonce, kNonce);
        EXPECT_EQ(command, c.command);
        EXPECT_EQ(skipped, c.skipped);
    }
}

TEST(AnswerSeal, AnAnswerOpensOnlyForItsOwnKeyNonceAndCommand) {
    const AnswerSeal::Key key = keyOf(7);
    const std::string sealed = AnswerSeal::sealedAnswer(key, kNonce, "VERSION", "5.4.7");
    std::string tampered = sealed;
    tampered.back() = '8';
    struct Case {
        const char* name;
        AnswerSeal::Key key;
        std::string nonce;
        std::string command;
        std::string bytes;
        bool opens;
    };
    // Each failing case changes one input: the key, the nonce's first digit, the command, the
    // answer's last byte, or the framing; the forged prefix has the marks in place around made-up
    // contents.
    const Case cases[] = {
        {"its own", key, kNonce, "VERSION", sealed, true},
        {"another key", keyOf(8), kNonce, "VERSION", sealed, false},
        {"another request's nonce", key, "f" + kNonce.substr(1), "VERSION", sealed, false},
        {"another command under the same nonce", key, kNonce, "EXIT", sealed, false},
        {"answer changed", key, kNonce, "VERSION", tampered, false},
        {"plain answer", key, kNonce, "VERSION", "5.4.7", false},
        {"forged prefix", key, kNonce, "VERSION", "\x02" + std::string(64, '0') + "\x02" "5.4.7", false},
        {"cut short", key, kNonce, "VERSION", sealed.substr(0, 40), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Prefilled so that a refused answer is shown to leave the output as it was.
        std::string answer = "unchanged";
        EXPECT_EQ(AnswerSeal::openAnswer(c.key, c.nonce, c.command, c.bytes, &answer), c.opens);
        EXPECT_EQ(answer, c.opens ? "5.4.7" : "unchanged");
    }
    // Every request gets a fresh nonce.
    EXPECT_NE(AnswerSeal::newNonce(), AnswerSeal::newNonce());
    EXPECT_EQ(AnswerSeal::newNonce().size(), AnswerSeal::nonceDigits);
}

TEST(SealedAnswerPicker, TakesItsOwnAnswerOutOfWhateverThePipeCarries) {
    const AnswerSeal::Key key = keyOf(3);
    // Each answer on the pipe ends with a \x01; the other sender's answer uses the same key but a
    // nonce differing in its first digit and another command.
    const std::string ours = AnswerSeal::sealedAnswer(key, kNonce, "VERSION", "5.4.7") + "\x01";
    const std::string othersSealed =
        AnswerSeal::sealedAnswer(key, "1" + kNonce.substr(1), "LIST", "another sender's list") + "\x01";
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        bool found;
        size_t dropped;
    };
    // `dropped` counts the whole answers thrown away before ours: in "only forgeries" the lone
    // \x01 is an empty answer, making 3; in "split into single bytes" the "X" ahead of ours is the
    // one.
    const Case cases[] = {
        {"alone", {ours}, true, 0},
        {"after a forged answer", {"FORGED-ANSWER\x01", ours}, true, 1},
        {"after another sender's plain and sealed answers", {"5.4.6\x01", othersSealed, ours}, true, 2},
        {"split into single bytes", {}, true, 1},
        {"forgery in the same read", {"FORGED\x01" + ours + "more\x01"}, true, 1},
        {"only forgeries", {"FORGED-ANSWER\x01", "\x01", othersSealed}, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> pieces = c.pieces;
        // An empty piece list means the single-byte case: "X\x01" and our answer fed one byte at a
        // time.
        if (pieces.empty())
            for (char byte : "X\x01" + ours) pieces.push_back(std::string(1, byte));
        SealedAnswerPicker picker(key, kNonce, "VERSION");
        std::string answer;
        bool found = false;
        // No piece is fed once the answer is found, and in "forgery in the same read" the "more"
        // after it in the same piece is not counted, so the count stays 1.
        for (const std::string& piece : pieces)
            if (!found) found = picker.feed(piece.data(), piece.size(), &answer);
        EXPECT_EQ(found, c.found);
        if (c.found) {
            EXPECT_EQ(answer, "5.4.7");
        }
        EXPECT_EQ(picker.dropped(), c.dropped);
    }
}

TEST(SealedAnswerPicker, KeepsNoMoreThanOneAnswerOfBytesWhateverIsWritten) {
    const AnswerSeal::Key key = keyOf(5);
    SealedAnswerPicker picker(key, kNonce, "VERSION");
    std::string answer;
    // Junk that cannot be sealed is not kept at all; a sealed-looking answer that never ends is given up at
    // the limit. Then the real answer still comes through.
    const std::string junk(1 << 20, 'J');
    // Eight MiB with no \x01 in it: nothing is found, and since it does not open like a sealed
    // answer the picker does not collect it.
    for (int i = 0; i < 8; ++i) ASSERT_FALSE(picker.feed(junk.data(), junk.size(), &answer));
    EXPECT_FALSE(picker.collecting());
    // The \x01 ends the junk, which becomes the first dropped answer.
    ASSERT_FALSE(picker.feed("\x01", 1, &answer));
    const std::string lookalike = "\x02" + std::string(64, 'a') + "\x02";
    ASSERT_FALSE(picker.feed(lookalike.data(), lookalike.size(), &answer));
    EXPECT_TRUE(picker.collecting());
    const std::string body(1 << 20, 'b');
    // Feeds 1 MiB pieces while the total sent is at most maxAnswerBytes, so the lookalike's body
    // ends up past the limit.
    for (size_t sent = 0; sent <= SealedAnswerPicker::maxAnswerBytes; sent += body.size())
        ASSERT_FALSE(picker.feed(body.data(), body.size(), &answer));
    EXPECT_FALSE(picker.collecting()) << "given up past the limit";
    // The leading \x01 closes the abandoned lookalike, the second dropped answer, before our own
    // answer follows whole.
    const std::string ours = "\x01" + AnswerSeal::sealedAnswer(key, kNonce, "VERSION", "5.4.7") + "\x01";
    EXPECT_TRUE(picker.feed(ours.data(), ours.size(), &answer));
    EXPECT_EQ(answer, "5.4.7");
    EXPECT_EQ(picker.dropped(), 2u);
}

TEST(PipeKeyFile, IsReadOnlyFromAFileNoOtherUserCouldHaveWrittenOrRead) {
    TempDir dir;
    const std::string socketDir = dir.file("qv_ipc");
    AnswerSeal::Key key = keyOf(9), loaded{};
    std::string why;
    // None covers both a missing directory and a directory with no key file.
    EXPECT_EQ(PipeKeyFile::find(socketDir, ::geteuid(), &loaded, &why), PipeKeyFile::Found::None) << "no directory: no key";
    ASSERT_EQ(::mkdir(socketDir.c_str(), 0755), 0);
    EXPECT_EQ(PipeKeyFile::find(socketDir, ::geteuid(), &loaded, &why), PipeKeyFile::Found::None) << "a directory without a key";
    const std::string path = EndpointPaths::pipeKeyIn(socketDir);
    NodeId id;
    std::string error;
    ASSERT_TRUE(PipeKeyFile::create(path, key, &id, &error)) << error;
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    // create must leave the key readable and writable by its owner alone, with no other mode bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(PipeKeyFile::find(socketDir, ::geteuid(), &loaded, &why), PipeKeyFile::Found::Key);
    EXPECT_EQ(loaded, key);

    // Each of these leaves a sender that must not take a plain answer either: the reason names the path.
    struct Case {
        const char* name;
        void (*spoil)(const std::string& dir, const std::string& path);
        const char* reason;
        bool serverOfAnotherUser = false;  // the request pipe names another user than the directory's
    };
    const Case cases[] = {
        {"readable by others", [](const std::string&, const std::string& p) { ::chmod(p.c_str(), 0644); },
         "is not one the client made"},
        {"another user's", [](const std::string&, const std::string& p) { ::chown(p.c_str(), 65534, 65534); },
         "is not one the client made"},
        {"a link to a good key",
         [](const std::string& d, const std::string& p) {
             ::rename(p.c_str(), (d + "/real").c_str());
             ::symlink((d + "/real").c_str(), p.c_str());
         },
         "cannot be read by this user"},
        {"not a key", [](const std::string&, const std::string& p) { writeFile(p, "not a key\n"); }, "holds no key"},
        {"a directory others may write", [](const std::string& d, const std::string&) { ::chmod(d.c_str(), 0777); },
         "may be written by other users"},
        {"a directory of another user",
         [](const std::string& d, const std::string&) { ::chown(d.c_str(), 65534, 65534); },
         "is a directory of user nobody (uid 65534), not the client's"},
        {"a link in the directory's place",
         [](const std::string& d, const std::string&) {
             ::rename(d.c_str(), (d + ".real").c_str());
             ::symlink((d + ".real").c_str(), d.c_str());
         },
         "is a symbolic link of"},
        // Root's directory (one a root client left) beside the client of a user who could not write into it.
        {"a directory that is not the client user's", [](const std::string&, const std::string&) {},
         "not the client's", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Changing an owner with chown needs root, so the cases named for another user run only as
        // root.
        if (std::string(c.name).find("another user") != std::string::npos && ::geteuid() != 0) continue;
        // Each case spoils its own fresh directory and key, so no case sees another's damage.
        TempDir local;
        const std::string localDir = local.file("qv_ipc");
        ASSERT_EQ(::mkdir(localDir.c_str(), 0755), 0);
        const std::string localPath = EndpointPaths::pipeKeyIn(localDir);
        ASSERT_TRUE(PipeKeyFile::create(localPath, key, &id, &error)) << error;
        c.spoil(localDir, localPath);
        // Cleared so the reason checked is the one this call gave.
        why.clear();
        // Only the last case names a server one uid above the caller while the directory stays the
        // caller's, and the lookup must refuse it.
        const uid_t server = c.serverOfAnotherUser ? ::geteuid() + 1 : ::geteuid();
        EXPECT_EQ(PipeKeyFile::find(localDir, server, &loaded, &why), PipeKeyFile::Found::Unusable);
        // The reason must name both the fault and the directory it was found in.
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_NE(why.find(localDir), std::string::npos) << why;
    }
}
