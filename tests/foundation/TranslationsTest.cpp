/*
 * Checks string lookup by language: the text comes from the chosen section of the embedded table,
 * a key missing there comes from a later section, and an unknown language or key gives the key
 * itself back. One test parses the embedded table to check its layout and placeholders. Another
 * checks that translateXRC swaps keys in a layout only once a known language is chosen. The
 * language choice is static in Translations and shared by all tests, so each test starts from the
 * empty choice that TearDown sets back.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "foundation/EmbeddedResources.h"
#include "foundation/Translations.h"

namespace {

// Expected texts are UTF-8 literals, so converting them lets them compare like with like against
// the wxString results.
wxString u8(const char* text) { return wxString::FromUTF8(text); }

// Each test chooses its language; the next one starts from the program's initial (empty) choice.
class TranslationsTest : public ::testing::Test {
protected:
    void TearDown() override { Translations::setLanguage(""); }
};

}  // namespace

TEST_F(TranslationsTest, GetStringByLanguage) {
    struct Case { const char* language; const char* key; const char* expected; };
    // Rows run in order against one static choice; the rows with an empty language after DE-DE
    // show that setting "" goes back to the English texts.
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
    for (const Case& c : cases) {
        Translations::setLanguage(c.language);
        EXPECT_EQ(Translations::getString(c.key), u8(c.expected)) << c.language << " " << c.key;
    }
}

// The key is one of the two that the Chinese section lacks; the expectation is the French text,
// French being the section after Chinese.
TEST_F(TranslationsTest, MissingKeyInTheChosenSectionIsTakenFromALaterOne) {
    Translations::setLanguage("ZH-CN");
    EXPECT_EQ(Translations::getString("INSTALL_SERVICE_BUSY_USING_MSG"),
              [] { Translations::setLanguage("FR-FR"); return Translations::getString("INSTALL_SERVICE_BUSY_USING_MSG"); }());
}

// The languages the table holds, as the program names them to a user who asked for another.
TEST_F(TranslationsTest, LanguagesAreTheSectionHeadingsInOrder) {
    std::vector<std::string> codes;
    for (const wxString& code : Translations::languages()) codes.push_back(code.utf8_string());
    EXPECT_EQ(codes, (std::vector<std::string>{"EN-US", "ZH-CN", "FR-FR", "RU-RU", "DE-DE", "IT-IT", "ES-AR"}));
}

// The table's layout: seven sections in order, one empty line between them, the same keys in the same
// order in each (Chinese lacks two), "KEY<tabs>=text" lines, the same placeholders in every language,
// and no key inside a later key (translateXRC replaces in table order).
TEST_F(TranslationsTest, TranslationTableIsWellFormed) {
    // The table is read from the embedded resources and turned into UTF-8 bytes, the form the
    // regexes below work on.
    const wxString text = getDataFromBinary("language.txt");
    const wxScopedCharBuffer utf8 = text.utf8_str();
    const std::string table(utf8.data(), utf8.length());
    ASSERT_FALSE(table.empty());
    // Without a final newline, find returns npos for the last line, pos wraps round to 0, and the
    // loop below would start again from the top.
    ASSERT_EQ(table.back(), '\n');
    const std::vector<std::string> languages = {"EN-US", "ZH-CN", "FR-FR", "RU-RU", "DE-DE", "IT-IT", "ES-AR"};
    // A line made of a key, tabs, '=' and text gives the key as group 1 and the text, possibly
    // empty, as group 2.
    const std::regex entry("([A-Z0-9_]+)\t+ *=([^\n]*)");
    // Matches printf-style placeholders such as %s or %04x.
    const std::regex placeholder("%[-+ #0-9.]*[a-zA-Z]+");
    std::vector<std::vector<std::string>> keys;
    std::vector<std::map<std::string, std::string>> texts;
    std::vector<std::string> headings;
    size_t pos = 0;
    // The first line, and each line after an empty one, is a heading that opens a new key list and
    // text map, so keys[i] and texts[i] line up with headings[i].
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
    // This check is fatal because the indexes below assume all seven sections.
    ASSERT_EQ(headings, languages);
    EXPECT_EQ(keys[0].front(), "AUTO_FIND_HUBS_MENU_ITEM");
    std::vector<std::string> chineseKeys;
    for (const std::string& key : keys[0])
        if (key != "INSTALL_SERVICE_BUSY_USING_MSG" && key != "SERIAL_QUALIFY_IGNORE_DEVICE_QUESTION")
            chineseKeys.push_back(key);
    EXPECT_EQ(keys[1], chineseKeys);
    for (size_t l = 2; l < keys.size(); ++l) EXPECT_EQ(keys[l], keys[0]) << languages[l];

    // Placeholders are listed in the order they appear, so a translation that reorders or changes
    // them fails.
    auto placeholders = [&](const std::string& text) {
        std::vector<std::string> found;
        for (std::sregex_iterator it(text.begin(), text.end(), placeholder), none; it != none; ++it)
            found.push_back(it->str());
        return found;
    };
    for (size_t l = 1; l < texts.size(); ++l)
        for (const auto& [key, text] : texts[l])
            EXPECT_EQ(placeholders(text), placeholders(texts[0][key])) << languages[l] << " " << key;
    // An earlier key inside a later one would be replaced first and spoil the later key, so
    // AUTO_USE_OFF_FOR_DEVICE must come before AUTO_USE_OFF.
    for (size_t i = 0; i < keys[0].size(); ++i)
        for (size_t j = i + 1; j < keys[0].size(); ++j)
            EXPECT_EQ(keys[0][j].find(keys[0][i]), std::string::npos) << keys[0][i] << " inside " << keys[0][j];
}

TEST_F(TranslationsTest, TranslateXrcReplacesKeysOfTheCurrentSection) {
    const wxString layout =
        "<label>TREE_ROOT_LABEL</label><label>AUTO_USE_OFF_FOR_DEVICE</label><label>AUTO_USE_OFF</label>"
        "<label>QUIT_WHILE_USING_MSG</label><label>OTHER</label>";
    // getString falls back to English before any choice, but translateXRC leaves the layout
    // untouched then, and also for an unknown language.
    EXPECT_EQ(Translations::translateXRC(layout), layout);  // no language chosen: unchanged
    Translations::setLanguage("XX-YY");
    EXPECT_EQ(Translations::translateXRC(layout), layout);

    Translations::setLanguage("DE-DE");
    // The longer key is replaced whole, and the message's line breaks come out as backslash-n
    // pairs rather than the line breaks getString gives in English.
    EXPECT_EQ(Translations::translateXRC(layout),
              u8("<label>USB-Hubs</label><label>Automatische Verwendung ist für dieses Gerät aus</label>"
                 "<label>Automatische Verwendung aus</label><label>Sie verwenden gerade USB-Geräte.\\n\\n"
                 "Möchten Sie das Programm wirklich beenden?</label><label>OTHER</label>"));
    Translations::setLanguage("EN-US");
    // A bare key with nothing around it is replaced too.
    EXPECT_EQ(Translations::translateXRC("TREE_ROOT_LABEL"), "USB Hubs");
}
