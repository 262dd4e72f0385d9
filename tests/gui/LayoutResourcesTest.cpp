// The embedded layout and icons: every PNG at its size and colour type, lookups by exact name, icons,
// every layout object loadable, and the layout translated into each language stays well-formed XML with
// no text key left in a label or title.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tinyxml2.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/xrc/xmlres.h>

#include "support/GuiTestApp.h"
#include "foundation/EmbeddedResources.h"
#include "foundation/Translations.h"
#include "gui/GUIFrame.h"
#include "gui/LayoutResources.h"
#include "gui/ResourceIcons.h"

namespace {
struct PngCase {
    const char* name;
    unsigned size;
    int colourType;  // 6 RGBA, 4 grey with alpha
};
// Each embedded PNG with its expected square size (width equals height) and colour type.
const PngCase kPngs[] = {
    {"usb.png", 128, 6},         {"usb_vert1.png", 128, 6},    {"usb_vert2.png", 128, 6},
    {"usb_vert3.png", 128, 6},   {"bullet_red.png", 16, 6},    {"bullet_orange.png", 16, 6},
    {"bullet_green.png", 16, 6}, {"lock_yellow.png", 16, 6},   {"star.png", 16, 6},
    {"webcam.png", 16, 6},       {"iphone.png", 16, 6},        {"mass_storage.png", 16, 4},
    {"printer.png", 16, 6},      {"bluetooth.png", 16, 6},     {"keyboard.png", 16, 6},
    {"mouse.png", 16, 6},        {"connect.png", 16, 6},       {"audio.png", 16, 6},
    {"monitor_link.png", 16, 6}, {"smartcard.png", 16, 6},     {"sign-error-icon.png", 24, 6},
    {"sign-warning-icon.png", 24, 6}, {"sign-info-icon.png", 24, 6},
};

// PNG stores IHDR integers big-endian. This combines four bytes most significant first, so 00 00
// 00 80 gives 128.
unsigned bigEndian32(const unsigned char* p) { return (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// The order matters. The layout test compares this exact order, and the dialog loop starts at
// index 4, after the frame and the three menus.
const char* const kTopLevelObjects[] = {
    "mainFrame",           "RootMenu",           "ServerMenu",          "DeviceMenu",
    "aboutDialog",         "settingsDialog",     "hotKeysDialog",       "specifyHubsDialog",
    "reverseClientsDialog", "manageIgnoresDialog", "customLogViewer",    "saveablePasswordDialog",
    "serverPropertiesDialog", "devicePropertiesDialog", "ListMsgBox",
};

// Every key of the EN-US section of the translation table.
std::vector<std::string> tableKeys() {
    const wxString text = getDataFromBinary("language.txt");
    const wxScopedCharBuffer utf8 = text.utf8_str();
    const std::string table(utf8.data(), utf8.length());
    std::vector<std::string> keys;
    // Skips the header line ("EN-US"). If there is no newline, npos + 1 wraps to 0 and reading
    // starts at the beginning.
    size_t pos = table.find('\n') + 1;
    while (pos < table.size()) {
        size_t end = table.find('\n', pos);
        const std::string line = table.substr(pos, end - pos);
        // The EN-US section ends at the first empty line.
        if (line.empty()) break;
        // A key is the text before the first tab, space or '='.
        keys.push_back(line.substr(0, line.find_first_of("\t =")));
        pos = end + 1;
    }
    return keys;
}

// Walks every depth and collects the text of each label and title element. Empty elements are
// skipped.
void collectTexts(const tinyxml2::XMLElement* element, std::vector<std::string>* texts) {
    for (const tinyxml2::XMLElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        const std::string name = child->Name();
        if ((name == "label" || name == "title") && child->GetText()) texts->push_back(child->GetText());
        collectTexts(child, texts);
    }
}
}  // namespace

TEST(LayoutResources, EveryIconIsAPngOfItsSizeAndColourType) {
    for (const PngCase& c : kPngs) {
        SCOPED_TRACE(c.name);
        const EmbeddedBytes png = getEmbeddedBytes(c.name);
        // 33 bytes covers the 8-byte signature, the IHDR length and type (8), its 13 data bytes
        // and its CRC (4).
        ASSERT_GE(png.size, 33u);
        EXPECT_EQ(0, memcmp(png.data, "\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(0, memcmp(png.data + 12, "IHDR", 4));
        // Width sits at offset 16, height at 20, bit depth at 24 and colour type at 25.
        EXPECT_EQ(bigEndian32(png.data + 16), c.size);
        EXPECT_EQ(bigEndian32(png.data + 20), c.size);
        EXPECT_EQ(png.data[24], 8) << "bit depth";
        EXPECT_EQ(png.data[25], c.colourType);
    }
}

TEST(LayoutResources, LookupIsByWholeExactName) {
    // Matching is exact: a different case, a path prefix, a leading slash or a trailing space all
    // find nothing.
    for (const char* name : {"", "USB.PNG", "resources/usb.png", "/usb.png", "usb.png "})
        EXPECT_TRUE(getDataFromBinary(name).empty()) << name;
    const wxString png = getDataFromBinary("usb.png");
    ASSERT_EQ(png.length(), getEmbeddedBytes("usb.png").size);
    const int signature[] = {137, 80, 78, 71, 13, 10, 26, 10};
    // The returned string holds one character per byte, so the length equals the byte count and
    // the signature reads back as 137, 80, 78, 71, 13, 10, 26, 10.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(static_cast<int>(png[i].GetValue()), signature[i]) << i;
    // An embedded NUL byte survives inside the string rather than cutting it short.
    EXPECT_NE(png.find(wxUniChar(0)), wxString::npos);
    EXPECT_TRUE(getDataFromBinary("language.txt").StartsWith("EN-US\n"));
}

TEST(LayoutResources, TranslatedLayoutIsWellFormedWithNoKeyLeftInEveryLanguage) {
    const std::vector<std::string> keys = tableKeys();
    // Guards against an empty key list, which would let the no-key check pass without checking
    // anything.
    ASSERT_GT(keys.size(), 100u);
    for (const char* language : {"EN-US", "ZH-CN", "FR-FR", "RU-RU", "DE-DE", "IT-IT", "ES-AR"}) {
        SCOPED_TRACE(language);
        Translations::setLanguage(language);
        const wxString layout = LayoutResources::translatedLayout();
        const wxScopedCharBuffer utf8 = layout.utf8_str();
        tinyxml2::XMLDocument document;
        ASSERT_EQ(document.Parse(utf8.data(), utf8.length()), tinyxml2::XML_SUCCESS) << document.ErrorStr();
        const tinyxml2::XMLElement* root = document.RootElement();
        EXPECT_STREQ(root->Attribute("version"), "2.3.0.1");
        std::vector<std::string> objects;
        for (auto* object = root->FirstChildElement("object"); object; object = object->NextSiblingElement("object"))
            objects.push_back(object->Attribute("name"));
        EXPECT_EQ(objects, std::vector<std::string>(std::begin(kTopLevelObjects), std::end(kTopLevelObjects)));
        std::vector<std::string> texts;
        collectTexts(root, &texts);
        EXPECT_GT(texts.size(), 80u);
        // Any key found inside a label or title means that text was never translated.
        for (const std::string& text : texts)
            for (const std::string& key : keys) EXPECT_EQ(text.find(key), std::string::npos) << key << " in " << text;
    }
    // Restores EN-US so tests that run later start from the default language.
    Translations::setLanguage("EN-US");
}

class LoadedLayout : public ::testing::Test {
protected:
    void SetUp() override {
        if (!guitest::ensureGuiApp()) GTEST_SKIP() << "no display";
        Translations::setLanguage("EN-US");
        resources.reset(new LayoutResources);
    }
    std::unique_ptr<LayoutResources> resources;
};

TEST_F(LoadedLayout, IconsComeFromTheEmbeddedPngs) {
    const wxIcon icon = loadIcon("usb.png");
    ASSERT_TRUE(icon.IsOk());
    EXPECT_EQ(icon.GetWidth(), 128);
    EXPECT_EQ(icon.GetHeight(), 128);
    EXPECT_FALSE(loadIcon("missing.png").IsOk());
    EXPECT_FALSE(loadIcon("language.txt").IsOk());
}

TEST_F(LoadedLayout, EveryObjectLoadsByNameAndDialogsLoadIndependently) {
    ASSERT_TRUE(resources->loaded());
    wxXmlResource* xrc = wxXmlResource::Get();
    GUIFrame* frame = new GUIFrame;
    ASSERT_TRUE(xrc->LoadFrame(frame, nullptr, "mainFrame"));
    EXPECT_NE(wxDynamicCast(frame->FindWindow("treeCtrl"), wxWindow), nullptr);
    for (const char* name : {"RootMenu", "ServerMenu", "DeviceMenu"}) {
        std::unique_ptr<wxMenu> menu(xrc->LoadMenu(name));
        EXPECT_NE(menu, nullptr) << name;
    }
    // Starts at index 4 to skip the frame and menus. Every remaining object is loaded as a dialog
    // twice.
    for (size_t i = 4; i < std::size(kTopLevelObjects); ++i) {
        SCOPED_TRACE(kTopLevelObjects[i]);
        wxDialog first, second;
        ASSERT_TRUE(xrc->LoadDialog(&first, frame, kTopLevelObjects[i]));
        ASSERT_TRUE(xrc->LoadDialog(&second, frame, kTopLevelObjects[i]));
        // Each load creates its own window: the handles differ, and a title set on one does not
        // reach the other.
        EXPECT_NE(first.GetHandle(), second.GetHandle());
        first.SetTitle("changed");
        EXPECT_NE(second.GetTitle(), "changed");
    }
    wxDialog about;
    ASSERT_TRUE(xrc->LoadDialog(&about, frame, "aboutDialog"));
    EXPECT_EQ(about.GetTitle(), "About");
    // The frame was created with new and is a top-level window, so it is released through
    // Destroy().
    frame->Destroy();
}
