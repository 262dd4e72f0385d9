/*
 * Tests for the Globals helpers: string lookup in the embedded language table with its fallbacks,
 * XRC translation, the table's own layout, address and version checks, host:port parsing, the
 * client id and Blowfish CFB64. The current language is shared state: getString and translateXRC
 * read whatever setLanguage chose last, so the fixture resets it after each test. The client id
 * test changes SUDO_USER and puts back any value it found.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "foundation/EmbeddedResources.h"
#include "foundation/Globals.h"

namespace {

// Builds expected texts from UTF-8 literals, so non-ASCII translations compare correctly instead
// of going through the default conversion of a narrow string, which need not be UTF-8.
wxString u8(const char* text) { return wxString::FromUTF8(text); }

// Each test chooses its language; the next one starts from the program's initial (empty) choice.
class GlobalsTest : public ::testing::Test {
protected:
    // The empty language reads the EN-US section in getString (see the first cases), so every test
    // starts from the same lookup state.
    void TearDown() override { Globals::setLanguage(""); }
};

}  // namespace

TEST_F(GlobalsTest, GetStringByLanguage) {
    struct Case { const char* language; const char* key; const char* expected; };
    const Case cases[] = {
        {"", "TREE_ROOT_LABEL", "USB Hubs"},  // before any choice: the EN-US section
        {"", "AUTO_FIND_HUBS_MENU_ITEM", "Auto-Find Hubs"},
        {"", "LOGFILE_OPEN_ERROR_MSG", "The log file %s cannot be opened (%s)"},
        {"", "IGNORE_DEVICE_QUESTION", "Ignore all devices with VendorId/ProductId of 0x%04x/0x%04x on this server?"},
        {"", "QUIT_WHILE_USING_MSG", "You are currently using USB devices.\n\nAre you sure you want to quit?"},
        {"", "CLOSE_BUTTON_LABEL", "_Close"},
        {"", "AUTO_USE_OFF", "Auto-use off"},  // not the text of AUTO_USE_OFF_FOR_DEVICE
        {"EN-US", "TREE_ROOT_LABEL", "USB Hubs"},
        {"DE-DE", "TREE_ROOT_LABEL", u8"USB-Hubs"},
        {"FR-FR", "CLOSE_BUTTON_LABEL", u8"_Fermer"},
        {"RU-RU", "TREE_ROOT_LABEL", u8"USB-хабы"},
        {"ZH-CN", "TREE_ROOT_LABEL", u8"USB 集线器"},
        {"ES-AR", "EXIT_MENU_ITEM", u8"Salir"},
        {"IT-IT", "EXIT_MENU_ITEM", u8"Esci"},
        // The two keys that the Chinese section lacks come from the next section that has them (French).
        {"ZH-CN", "INSTALL_SERVICE_BUSY_USING_MSG",
         u8"Vous devez cesser d'utiliser tous les périphériques USB avant d'installer le client comme service"},
        {"ZH-CN", "SERIAL_QUALIFY_IGNORE_DEVICE_QUESTION",
         u8"Ignorer tous les périphériques avec VendorId/ProductId 0x%04x/0x%04x sur ce serveur, ou seulement "
         u8"celui-ci avec le numéro de série %s ?"},
        {"XX-YY", "TREE_ROOT_LABEL", "TREE_ROOT_LABEL"},  // unknown language: the key itself
        {"", "NO_SUCH_KEY", "NO_SUCH_KEY"},
        {"DE-DE", "NO_SUCH_KEY", "NO_SUCH_KEY"},
        {"", "TREE_ROOT", "TREE_ROOT"},  // a key's prefix is not a key
        {"", "", ""},
    };
    // Each case sets its own language first, so the order of the table above does not matter. An
    // unknown language or key gives back the key itself, and the empty key gives the empty string.
    for (const Case& c : cases) {
        Globals::setLanguage(c.language);
        EXPECT_EQ(Globals::getString(c.key), u8(c.expected)) << c.language << " " << c.key;
    }
}

// Ties the fallback to whatever the French section holds, not to a copy of its text.
TEST_F(GlobalsTest, MissingKeyInTheChosenSectionIsTakenFromALaterOne) {
    Globals::setLanguage("ZH-CN");
    EXPECT_EQ(Globals::getString("INSTALL_SERVICE_BUSY_USING_MSG"),
              [] { Globals::setLanguage("FR-FR"); return Globals::getString("INSTALL_SERVICE_BUSY_USING_MSG"); }());
}

// The table's layout: seven sections in order, one empty line between them, the same keys in the same
// order in each (Chinese lacks two), "KEY<tabs>=text" lines, the same placeholders in every language,
// and no key inside a later key (translateXRC replaces in table order).
TEST_F(GlobalsTest, TranslationTableIsWellFormed) {
    // The table is turned into a UTF-8 std::string so std::regex can match it byte by byte.
    const wxString text = getDataFromBinary("language.txt");
    const wxScopedCharBuffer utf8 = text.utf8_str();
    const std::string table(utf8.data(), utf8.length());
    ASSERT_FALSE(table.empty());
    // Without a final newline the last find returns npos, pos wraps round to 0 and the loop below
    // never ends.
    ASSERT_EQ(table.back(), '\n');
    const std::vector<std::string> languages = {"EN-US", "ZH-CN", "FR-FR", "RU-RU", "DE-DE", "IT-IT", "ES-AR"};
    // regex_match needs the whole line to fit: "TREE_ROOT_LABEL\t\t=USB Hubs" gives m[1]
    // "TREE_ROOT_LABEL" and m[2] "USB Hubs", while a line without a tab before '=' fails.
    const std::regex entry("([A-Z0-9_]+)\t+ *=([^\n]*)");
    // Takes flags, width and precision with the conversion letters: in "0x%04x/0x%04x" it finds
    // "%04x" twice.
    const std::regex placeholder("%[-+ #0-9.]*[a-zA-Z]+");
    std::vector<std::vector<std::string>> keys;
    std::vector<std::map<std::string, std::string>> texts;
    std::vector<std::string> headings;
    size_t pos = 0;
    // The first line of the table and each line after an empty one is a heading, so an extra empty
    // line would make the next line a heading, and the heading check below would catch it.
    bool expectHeading = true;
    while (pos < table.size()) {
        size_t end = table.find('\n', pos);
        const std::string line = table.substr(pos, end - pos);
        pos = end + 1;
        if (expectHeading) {
            headings.push_back(line);
            keys.emplace_back();
            texts.emplace_back();
            expectHeading = false;
        } else if (line.empty()) {
            expectHeading = true;
        } else {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, entry)) << "bad line: " << line;
            keys.back().push_back(m[1]);
            texts.back()[m[1]] = m[2];
        }
    }
    // Besides the order, this proves there are exactly seven sections, so keys[1] and languages[l]
    // below are in range.
    ASSERT_EQ(headings, languages);
    // Section 0, EN-US, is the reference that all others are measured against.
    EXPECT_EQ(keys[0].front(), "AUTO_FIND_HUBS_MENU_ITEM");
    std::vector<std::string> chineseKeys;
    for (const std::string& key : keys[0])
        if (key != "INSTALL_SERVICE_BUSY_USING_MSG" && key != "SERIAL_QUALIFY_IGNORE_DEVICE_QUESTION")
            chineseKeys.push_back(key);
    // Chinese must hold the EN-US keys minus the two named ones, in the same order.
    EXPECT_EQ(keys[1], chineseKeys);
    for (size_t l = 2; l < keys.size(); ++l) EXPECT_EQ(keys[l], keys[0]) << languages[l];

    // Keeps placeholders in the order they appear, so a translation that swaps two of them fails
    // as well as one that drops one.
    auto placeholders = [&](const std::string& text) {
        std::vector<std::string> found;
        for (std::sregex_iterator it(text.begin(), text.end(), placeholder), none; it != none; ++it)
            found.push_back(it->str());
        return found;
    };
    // The key checks above make texts[0][key] an existing entry, so operator[] adds nothing here.
    for (size_t l = 1; l < texts.size(); ++l)
        for (const auto& [key, text] : texts[l])
            EXPECT_EQ(placeholders(text), placeholders(texts[0][key])) << languages[l] << " " << key;
    // A later key must not contain an earlier one, because replacing the earlier key first would
    // break the later key's text. For example, AUTO_USE_OFF_FOR_DEVICE has to come before
    // AUTO_USE_OFF.
    for (size_t i = 0; i < keys[0].size(); ++i)
        for (size_t j = i + 1; j < keys[0].size(); ++j)
            EXPECT_EQ(keys[0][j].find(keys[0][i]), std::string::npos) << keys[0][i] << " inside " << keys[0][j];
}

TEST_F(GlobalsTest, TranslateXrcReplacesKeysOfTheCurrentSection) {
    // Holds both a key and a longer key that starts with it, plus OTHER, which is no key and must
    // stay as it is.
    const wxString layout =
        "<label>TREE_ROOT_LABEL</label><label>AUTO_USE_OFF_FOR_DEVICE</label><label>AUTO_USE_OFF</label>"
        "<label>QUIT_WHILE_USING_MSG</label><label>OTHER</label>";
    // Unlike getString, translateXRC with no language or an unknown one replaces nothing at all;
    // it does not fall back to EN-US.
    EXPECT_EQ(Globals::translateXRC(layout), layout);  // no language chosen: unchanged
    Globals::setLanguage("XX-YY");
    EXPECT_EQ(Globals::translateXRC(layout), layout);

    Globals::setLanguage("DE-DE");
    // The doubled backslashes mean the result holds backslash-n as two characters, whereas
    // getString returns real newlines for the same key.
    EXPECT_EQ(Globals::translateXRC(layout),
              u8("<label>USB-Hubs</label><label>Automatische Verwendung ist für dieses Gerät aus</label>"
                 "<label>Automatische Verwendung aus</label><label>Sie verwenden gerade USB-Geräte.\\n\\n"
                 "Möchten Sie das Programm wirklich beenden?</label><label>OTHER</label>"));
    Globals::setLanguage("EN-US");
    // A bare key with no surrounding tags is replaced as well.
    EXPECT_EQ(Globals::translateXRC("TREE_ROOT_LABEL"), "USB Hubs");
}

TEST(Globals, IsNexlumeAddress) {
    struct Case { std::string text; bool expected; };
    // Only texts of 21 to 29 characters with a single '-' pass; 20 or 30 characters, a doubled
    // '-', a '.' or a ':' all fail.
    const Case cases[] = {
        {std::string(10, 'a') + "-" + std::string(10, 'b'), true},   // 21 characters
        {std::string(14, 'a') + "-" + std::string(14, 'b'), true},   // 29 characters
        {std::string(10, 'a') + "-" + std::string(9, 'b'), false},   // 20 characters
        {std::string(15, 'a') + "-" + std::string(14, 'b'), false},  // 30 characters
        {std::string(21, 'a'), false},                               // no '-'
        {std::string(10, 'a') + "--" + std::string(10, 'b'), false},
        {std::string(10, 'a') + "-" + std::string(5, 'b') + "." + std::string(5, 'c'), false},
        {std::string(10, 'a') + "-" + std::string(5, 'b') + ":" + std::string(5, 'c'), false},
        {"192.168.100.200-abcdef", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Globals::isNexlumeAddress(c.text), c.expected) << c.text;
}

TEST(Globals, VersionLessThan) {
    struct Case { const char* a; const char* b; bool expected; };
    // A short version repeats its last number in the missing places, so "7" reads 7.7.7. Text that
    // is not a number reads as zeros, and a leading blank or trailing letter is passed over.
    const Case cases[] = {
        {"4.3.8", "4.3.10", true}, {"4.10.0", "4.9.9", false}, {"4.3", "4.3.8", true},  // 4.3 reads 4.3.3
        {"4.3.8", "4.3.8", false}, {"3.9.9", "4.0.0", true},   {"5.0.0", "4.9.9", false},
        {"7", "7.7.8", true},      {"7", "7.7.7", false},      {"1.2.3.4", "1.2.5", true},  // 1.2.3.4 reads 1.2.4
        {"", "0.0.1", true},       {"x.y.z", "0.0.0", false},  {"-1.0.0", "0.0.0", true},
        {" 4.3.8", "4.3.9", true}, {"4.3.8b", "4.3.9", true},
    };
    for (const Case& c : cases) EXPECT_EQ(Globals::versionLessThan(c.a, c.b), c.expected) << c.a << " < " << c.b;
}

TEST(Globals, ParseHostPort) {
    struct Case { const char* input; int defaultPort; const char* host; int port; };
    const Case cases[] = {
        {"  192.168.1.5:7575 \t\n", 1, "192.168.1.5", 7575},
        {"server.example", 7575, "server.example", 7575},
        {"fe80::1", 7575, "fe80::1", 7575},
        {"[fe80::1]", 7575, "[fe80::1]", 7575},
        {"[fe80::1]:7000", 7575, "[fe80::1]", 7000},
        {"host:", 7575, "host", 0},
        {"host:abc", 7575, "host", 0},
        {"host:7575x", 1, "host", 7575},
        {"host:-5", 1, "host", -5},        // no range check: callers refuse it
        {"host:99999", 1, "host", 99999},  // likewise
        {"host:4294967297", 1, "host", 1}, // cut to 32 bits
        {"host:99999999999999999999999", 1, "host", -1},  // saturated like strtol, then cut
        {"", 7575, "", 7575},
    };
    for (const Case& c : cases) {
        // The stale values show that both outputs are written on every call, even for empty input.
        // An unbracketed IPv6 address is kept whole with the default port rather than split at its
        // last colon.
        wxString host = "stale";
        int port = -42;
        Globals::parseHostPort(c.input, host, port, c.defaultPort);
        EXPECT_EQ(host, c.host) << c.input;
        EXPECT_EQ(port, c.port) << c.input;
    }
}

TEST(Globals, CalcClientId) {
    const char* saved = std::getenv("SUDO_USER");
    const std::string savedValue = saved ? saved : "";
    // When SUDO_USER is set, that name fills both parts of the id.
    setenv("SUDO_USER", "alice", 1);
    EXPECT_EQ(Globals::calcClientId(), "alice (alice)");
    // An empty SUDO_USER gives the same id as an unset one, which is the current user's id.
    setenv("SUDO_USER", "", 1);
    const wxString id = Globals::calcClientId();
    unsetenv("SUDO_USER");
    EXPECT_EQ(Globals::calcClientId(), id);
    const struct passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    EXPECT_TRUE(id.EndsWith(wxString(" (") + user->pw_name + ")")) << id;
    // Without SUDO_USER the id is the passwd full-name field up to its first comma, then the login
    // name in parentheses.
    EXPECT_EQ(id, wxString(user->pw_gecos).BeforeFirst(',') + " (" + user->pw_name + ")");
    if (saved) setenv("SUDO_USER", savedValue.c_str(), 1);
}

namespace {
std::vector<unsigned char> fromHex(const std::string& hex) {
    std::vector<unsigned char> bytes;
    // Reads two hex digits at a time; an odd last digit is dropped and an empty text gives no
    // bytes.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}
}  // namespace

// Expected bytes from an independent implementation (pycryptodome, Blowfish CFB with 64-bit segments
// and the vector 5c e2 3a 91 b4 0f 8d 26).
TEST(Globals, BlowfishCfb64MatchesIndependentImplementation) {
    struct Case { const char* key; const char* plain; const char* cipher; };
    const Case cases[] = {
        {"30313233343536373839616263646566", "48656c6c6f2c2061646d696e206469616c6f6721",
         "96df33acff100f5d0a5fe93dc458bcf25bb49b18"},
        {"4b657934", "41", "4f"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f3031323334353637",
         "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f2021222324",
         "b1cb830c7bfea3770f081793a77489232a0780b9d47fcbb51fc76dcf5a93d887aa0b1da1b6"},
        {"71756f7276616e652d736563726574", "65786163746c79207369787465656e21", "17777acb6fe69c3b8710a5043e2efc6f"},
    };
    for (const Case& c : cases) {
        const auto key = fromHex(c.key), plain = fromHex(c.plain), cipher = fromHex(c.cipher);
        std::vector<unsigned char> out(plain.size());
        Globals::bfEncrypt(key.data(), static_cast<int>(key.size()), plain.data(), out.data(), static_cast<int>(out.size()));
        EXPECT_EQ(out, cipher) << c.plain;
        // Decrypting with the same buffer as input and output shows that the in and out pointers
        // may alias.
        std::vector<unsigned char> inPlace = cipher;  // same buffer in and out
        Globals::bfDecrypt(key.data(), static_cast<int>(key.size()), inPlace.data(), inPlace.data(),
                           static_cast<int>(inPlace.size()));
        EXPECT_EQ(inPlace, plain) << c.cipher;
    }
}

TEST(Globals, BlowfishStartsFromTheFixedVectorOnEveryCall) {
    const auto key = fromHex("30313233343536373839616263646566");
    const auto plain = fromHex("48656c6c6f2c2061646d696e206469616c6f6721");
    std::vector<unsigned char> whole(plain.size()), halves(plain.size());
    // Encrypting 20 bytes at once and as two 10-byte calls agrees only on the first 10 bytes. This
    // shows each call starts the chain again from the fixed vector instead of carrying it on from
    // the last call.
    Globals::bfEncrypt(key.data(), 16, plain.data(), whole.data(), 20);
    Globals::bfEncrypt(key.data(), 16, plain.data(), halves.data(), 10);
    Globals::bfEncrypt(key.data(), 16, plain.data() + 10, halves.data() + 10, 10);
    EXPECT_EQ(std::vector<unsigned char>(whole.begin(), whole.begin() + 10),
              std::vector<unsigned char>(halves.begin(), halves.begin() + 10));
    EXPECT_NE(whole, halves);

    // Lengths of zero or below write nothing to the output.
    std::vector<unsigned char> untouched = {1, 2, 3};
    Globals::bfEncrypt(key.data(), 16, plain.data(), untouched.data(), 0);
    Globals::bfEncrypt(key.data(), 16, plain.data(), untouched.data(), -5);
    EXPECT_EQ(untouched, (std::vector<unsigned char>{1, 2, 3}));
}
