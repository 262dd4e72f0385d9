// The string printer writes what tinyxml2's own printer writes to memory, byte for byte, in both layouts,
// however little room was reserved: declarations, comments, escaped attributes, text, nesting.
#include <gtest/gtest.h>

#include <string>

#include <tinyxml2.h>

#include "foundation/StringXmlPrinter.h"

namespace {
// Builds one document with a declaration, a comment, three nested server elements, an unknown
// node, and attributes of string, int, bool and double values, so the comparison covers each kind
// of node the printer visits.
void fill(tinyxml2::XMLDocument& document) {
    document.InsertEndChild(document.NewDeclaration());
    document.InsertEndChild(document.NewComment(" made by a test "));
    tinyxml2::XMLElement* root = document.NewElement("state");
    document.InsertEndChild(root);
    for (int server = 0; server < 3; ++server) {
        tinyxml2::XMLElement* element = document.NewElement("server");
        // The name holds characters that become entities in an attribute, plus two raw bytes above
        // 0x7F, which both printers must write alike.
        element->SetAttribute("name", "Hub & \"Co\" <one> 'x' caf\xC3\xA9");
        element->SetAttribute("id", server);
        root->InsertEndChild(element);
        tinyxml2::XMLElement* device = document.NewElement("device");
        device->SetAttribute("flag", true);
        device->SetAttribute("size", 1.5);
        element->InsertEndChild(device);
        tinyxml2::XMLElement* note = document.NewElement("note");
        note->SetText("a < b & c");
        element->InsertEndChild(note);
        tinyxml2::XMLElement* count = document.NewElement("count");
        count->SetText(42 + server);
        element->InsertEndChild(count);
    }
    root->InsertEndChild(document.NewUnknown("DOCTYPE x"));
}
}  // namespace

TEST(StringXmlPrinter, WritesWhatTheTinyxmlPrinterWrites) {
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    fill(document);
    for (bool compact : {false, true}) {
        tinyxml2::XMLPrinter reference(nullptr, compact, 0);
        document.Print(&reference);
        // A reserve of 0 or 7 bytes is smaller than the output, so the string must grow; 65536 is
        // more than it needs.
        for (size_t reserve : {size_t(0), size_t(7), size_t(1) << 16}) {
            StringXmlPrinter printer(reserve, compact);
            document.Print(&printer);
            EXPECT_EQ(printer.take(), std::string(reference.CStr())) << "compact " << compact << ", reserve " << reserve;
            // take hands the text over and leaves the printer empty, so a second take yields
            // nothing.
            EXPECT_EQ(printer.take(), "");
        }
    }
}
