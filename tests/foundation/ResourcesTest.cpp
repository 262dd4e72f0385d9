/*
 * Checks how embedded resource files are looked up and turned into text. getDataFromBinary returns
 * a named file as text, and gives empty text for any name that is not an exact match.
 * decodeEmbeddedFile turns raw bytes into text: one character per byte for a .png name, UTF-8
 * decoding for other names. getEmbeddedBytes returns the stored bytes unchanged, or a null pointer
 * with size zero when the name is unknown.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/EmbeddedResources.h"

TEST(Resources, LanguageTableIsEmbeddedAsUtf8Text) {
    const wxString table = getDataFromBinary("language.txt");
    ASSERT_FALSE(table.empty());
    EXPECT_TRUE(table.StartsWith("EN-US\n"));
    EXPECT_TRUE(table.EndsWith("\n"));
    // Finding search text converted from UTF-8 shows that the table was decoded as UTF-8 and not
    // read one character per byte.
    EXPECT_NE(table.find(wxString::FromUTF8(u8"USB-Hubs")), wxString::npos);
    EXPECT_NE(table.find(wxString::FromUTF8(u8"USB 集线器")), wxString::npos);  // decoded, not bytes
}

TEST(Resources, UnknownNamesGiveEmptyText) {
    // Lookup is exact, so each of these misses: different case, a directory prefix, a leading
    // slash, a trailing space, the empty name, and names that are not embedded.
    for (const char* name : {"", "LANGUAGE.TXT", "resources/language.txt", "/language.txt", "language.txt ",
                             "USB.PNG", "missing.png"}) {
        EXPECT_TRUE(getDataFromBinary(name).empty()) << name;
    }
}

TEST(Resources, PngBytesBecomeOneCharacterEach) {
    const std::vector<unsigned char> bytes = {137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 0xff, 0x80, 0xc3};
    const wxString text = decodeEmbeddedFile("icon.png", bytes.data(), bytes.size());
    // Each byte maps to the character with the same code, including zeros and values above 127, so
    // the length equals the byte count.
    ASSERT_EQ(text.length(), bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(text[i].GetValue(), bytes[i]) << i;
    // Converting back through ISO-8859-1 gives the exact bytes again, which shows that the .png
    // mapping loses nothing.
    const wxCharBuffer back = text.mb_str(wxConvISO8859_1);
    ASSERT_EQ(back.length(), bytes.size());
    EXPECT_EQ(0, memcmp(back.data(), bytes.data(), bytes.size()));
}

TEST(Resources, OtherFilesAreDecodedFromUtf8) {
    const std::string utf8 = u8"<label>Über</label>";
    const wxString text =
        decodeEmbeddedFile("UserInterface.xrc", reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size());
    EXPECT_EQ(text, wxString::FromUTF8(utf8.c_str()));
    // The text is 20 bytes but 19 characters, because the two-byte Ü counts as one character after
    // UTF-8 decoding.
    EXPECT_EQ(text.length(), 19u);
}

TEST(Resources, RawBytesAreTheFileAsItIs) {
    const EmbeddedBytes table = getEmbeddedBytes("language.txt");
    ASSERT_NE(table.data, nullptr);
    const std::string onDisk = [] {
        // The source copy is read in binary mode so that line endings are compared exactly as
        // stored.
        std::ifstream in(std::string(QV_SOURCE_DIR) + "/resources/language.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    ASSERT_EQ(table.size, onDisk.size());
    EXPECT_EQ(0, memcmp(table.data, onDisk.data(), onDisk.size()));
    // An unknown name gives a null pointer with size zero, not an empty but valid buffer.
    for (const char* name : {"", "LANGUAGE.TXT", "resources/language.txt", "missing.png"}) {
        const EmbeddedBytes missing = getEmbeddedBytes(name);
        EXPECT_EQ(missing.data, nullptr) << name;
        EXPECT_EQ(missing.size, 0u) << name;
    }
}
