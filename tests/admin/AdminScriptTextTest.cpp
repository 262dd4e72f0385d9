// The byte-string helpers of the administration script's functions.
#include <gtest/gtest.h>

#include "admin/AdminScriptText.h"

// Pins the decoder's results for the inputs server scripts send. An odd trailing digit gives no
// byte ("4a0" gives one byte), and an empty text gives no bytes.
TEST(AdminScriptText, DecodesHexAsTheServerScriptsExpect) {
    EXPECT_EQ(AdminScriptText::decodeHex("4a0"), std::vector<uint8_t>{0x4A});
    EXPECT_EQ(AdminScriptText::decodeHex("4A"), std::vector<uint8_t>{0x2A});  // upper case is not hex here
    EXPECT_EQ(AdminScriptText::decodeHex(""), std::vector<uint8_t>{});
    EXPECT_EQ(AdminScriptText::decodeHex("ff00"), (std::vector<uint8_t>{0xFF, 0x00}));
}

// In the C++ literal each byte appears as two backslashes, 'x' and two lower-case hex digits: five
// characters per byte.
TEST(AdminScriptText, EscapesEachByteAsFiveCharacters) {
    const uint8_t bytes[] = {0x41, 0x0A};
    EXPECT_EQ(AdminScriptText::escapeBytes(bytes, 2), "\\\\x41\\\\x0a");
}

// A length of -1 takes the rest of the text. A start past the end, or a negative start, fails. CR
// and LF are removed wherever they stand, and blanks and tabs are trimmed from the ends.
TEST(AdminScriptText, SubStrAndTrim) {
    std::string out;
    EXPECT_TRUE(AdminScriptText::subStr("abc", 1, -1, &out));
    EXPECT_EQ(out, "bc");
    EXPECT_TRUE(AdminScriptText::subStr("abc", 0, 2, &out));
    EXPECT_EQ(out, "ab");
    EXPECT_FALSE(AdminScriptText::subStr("abc", 4, 0, &out));
    EXPECT_FALSE(AdminScriptText::subStr("abc", -1, 1, &out));
    EXPECT_EQ(AdminScriptText::removeCRLFAndTrim("\t a\r\nb \n"), "ab");
    EXPECT_EQ(AdminScriptText::removeCRLFAndTrim("\r\n"), "");
}
