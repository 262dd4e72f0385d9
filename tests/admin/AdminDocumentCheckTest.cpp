// The check a server's administration document passes before the toolkit reads it: what it accepts and
// hands on (the script, the layout), and what it refuses or finds malformed, with the reason.
#include <gtest/gtest.h>

#include "AdminDialogRig.h"
#include "admin/AdminDocumentCheck.h"

namespace {

using Outcome = AdminDocumentVerdict::Outcome;

// Wraps `inside` in an XRC resource root, after an XML declaration that names UTF-8, which is the
// shape every accepted case needs.
std::string resource(const std::string& inside) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<resource xmlns=\"http://www.wxwidgets.org/wxxrc\">\n" + inside +
           "</resource>\n";
}
// The dialog object is named mainDialog, so the NoScriptObject case can look for that name in the
// layout; the one-letter title adds one element and one short text to each count.
std::string dialog(const std::string& inside = "") {
    return "<object class=\"wxDialog\" name=\"mainDialog\"><title>t</title>" + inside + "</object>\n";
}
std::string scriptObject(const std::string& content, const std::string& name = "script") {
    return "<object class=\"script\" name=\"" + name + "\">" + content + "</object>\n";
}
std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Limits small enough that each refusal case trips exactly one of them with a short document. For
// example, ObjectsOverTheLimit's ten buttons plus the dialog make 11 objects against 10.
// ElementsOverTheLimit's 40 items plus content, title, dialog and root make 44 elements against
// 40. Seven nested panels inside the dialog and the root reach nine levels against 8.
AdminDocumentLimits smallLimits() {
    AdminDocumentLimits limits;
    limits.maxDocumentBytes = 4096;
    limits.maxScriptBytes = 512;
    limits.maxLayoutBytes = 1024;
    limits.maxElements = 40;
    limits.maxObjects = 10;
    limits.maxDepth = 8;
    limits.maxTextBytes = 64;
    limits.maxTagBytes = 128;
    return limits;
}

// One row of the table. The accepted-only fields are read only when `outcome` is accepted, because
// the test returns right after the reason checks for the other outcomes.
struct CheckCase {
    const char* name;
    std::string document;
    Outcome outcome;
    const char* reason;        // a part of the reason ("" when accepted)
    bool hasScript;
    std::string script;        // accepted: the script handed on
    const char* layoutHolds;   // accepted: a part of the layout ("" for none)
    const char* layoutLacks;   // accepted: what the layout must not hold ("" for none)
};
// gtest prints a parameter through PrintTo, so a failure names the case rather than dumping the
// whole document.
void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

std::vector<CheckCase> checkCases() {
    // The shared dialog with one label, used as the non-script part of most rows.
    const std::string body = dialog("<label>x</label>");
    return {
        {"ScriptInCDataLeavesTheLayout", resource(body + scriptObject("<![CDATA[var a = 1 < 2;]]>")), Outcome::accepted,
         "", true, "var a = 1 < 2;", "<object class=\"script\" name=\"script\"></object>", "CDATA"},
        {"ScriptAsTextHasReferencesDecodedAndLineEndsNormalised",
         resource(body + scriptObject("if (a &lt; b) {\r\n  s = \"&#x41;&#66;&amp;&quot;\";\r}")), Outcome::accepted, "",
         true, "if (a < b) {\n  s = \"AB&\"\";\n}", "", "&lt;"},
        {"WhiteSpaceBeforeTheCDataIsSkipped", resource(body + scriptObject("\n   <![CDATA[x();]]>\n")), Outcome::accepted,
         "", true, "x();", "", ""},
        {"TopLevelScriptIsFoundBeforeANestedOne",
         resource(dialog(scriptObject("inner();")) + scriptObject("outer();")), Outcome::accepted, "", true, "outer();",
         "", ""},
        {"NestedScriptIsFoundInsideObjects", resource(dialog("<object class=\"wxPanel\">" + scriptObject("deep();") +
                                                             "</object>")),
         Outcome::accepted, "", true, "deep();", "", "deep"},
        {"ScriptUnderAPropertyIsNotSearched",
         resource(dialog("<content>" + scriptObject("hidden();") + "</content>")), Outcome::accepted, "", false, "", "",
         ""},
        {"NoScriptObject", resource(body), Outcome::accepted, "", false, "", "mainDialog", ""},
        {"ScriptObjectWithoutText", resource(body + "<object class=\"script\" name=\"script\"/>"), Outcome::accepted, "",
         true, "", "", ""},
        {"CommentsLeaveTheLayout", resource("<!-- a remark -->" + body + "<!-- another -->"), Outcome::accepted, "",
         false, "", "<title>t</title>", "remark"},
        {"LongScriptTextIsNotALayoutText", resource(body + scriptObject(repeated("f();\n", 100))), Outcome::accepted, "",
         true, repeated("f();\n", 100), "", "f();"},
        {"DocumentOverTheSizeLimit", resource(body + "<!--" + std::string(5000, 'c') + "-->"), Outcome::refused,
         "bytes, more than 4096", false, "", "", ""},
        {"NestingOverTheDepthLimit", resource(dialog(admintest::nestedPanels(7))), Outcome::refused, "nest deeper than 8", false, "", "",
         ""},
        {"ObjectsOverTheLimit", resource(dialog(repeated("<object class=\"wxButton\"/>", 10))), Outcome::refused,
         "more than 10 objects", false, "", "", ""},
        {"ElementsOverTheLimit", resource(dialog("<content>" + repeated("<item>i</item>", 40) + "</content>")),
         Outcome::refused, "more than 40 elements", false, "", "", ""},
        {"LabelOverTheTextLimit", resource(dialog("<label>" + repeated("ab\n", 30) + "</label>")), Outcome::refused,
         "longer than 64 bytes", false, "", "", ""},
        {"TextDirectlyInAnObjectOtherThanTheScript", resource(dialog(repeated("ab\n", 30))), Outcome::refused,
         "longer than 64 bytes", false, "", "", ""},
        {"TextJoinedAcrossACommentOverTheLimit", resource(dialog("<label>" + repeated("ab\n", 15) + "<!-- x -->" +
                                                                repeated("ab\n", 15) + "</label>")),
         Outcome::refused, "longer than 64 bytes", false, "", "", ""},
        {"TagOverTheLimit", resource(dialog("<object class=\"" + std::string(200, 'w') + "\"/>")), Outcome::refused,
         "tag is longer than 128", false, "", "", ""},
        {"ScriptOverItsLimit", resource(body + scriptObject(std::string(600, ' ') + "x")), Outcome::refused,
         "script is longer than 512", false, "", "", ""},
        {"LayoutOverItsLimit", resource(dialog(repeated("<label>" + std::string(60, 'x') + "</label>", 20))),
         Outcome::refused, "layout is", false, "", "", ""},
        {"DocumentTypeDeclaration", "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaa\">]><resource/>",
         Outcome::refused, "document type declaration", false, "", "", ""},
        {"UnclosedElement", resource(dialog()).substr(0, 150), Outcome::malformed, "", false, "", "", ""},
        {"MismatchedEndTag", "<resource><object></objects></resource>", Outcome::malformed, "closes nothing", false, "",
         "", ""},
        {"NotUtf8", resource(body) + "\xff", Outcome::malformed, "UTF-8", false, "", "", ""},
        {"OverlongUtf8", resource(dialog("<label>\xc0\xbc</label>")), Outcome::malformed, "UTF-8", false, "", "", ""},
        {"TextOutsideTheRoot", "stray" + resource(body), Outcome::malformed, "outside the root", false, "", "", ""},
        {"SecondRoot", resource(body) + "<resource/>", Outcome::malformed, "second root", false, "", "", ""},
        {"UnterminatedComment", resource(body) + "<!-- never ends", Outcome::malformed, "comment", false, "", "", ""},
        {"UnknownReferenceInTheScript", resource(body + scriptObject("a &nbsp; b")), Outcome::malformed, "reference",
         false, "", "", ""},
        {"UnquotedAttribute", "<resource><object name=script/></resource>", Outcome::malformed, "unquoted", false, "",
         "", ""},
        {"Empty", "", Outcome::malformed, "unfinished", false, "", "", ""},
    };
}

// A value-parameterised fixture; each CheckCase from checkCases() runs once through the test
// below.
class AdminDocumentCheckCases : public ::testing::TestWithParam<CheckCase> {};

// Runs each document through the check under smallLimits() and compares the verdict with the row.
// The reason must contain the row's part; a row's "" matches any reason, so accepted rows pass
// that check as a matter of course. Beyond that, a refused or malformed verdict must still carry
// some reason.
TEST_P(AdminDocumentCheckCases, GivesTheVerdictAndHandsOnScriptAndLayout) {
    const CheckCase& c = GetParam();
    const AdminDocumentCheck check(smallLimits());
    const AdminDocumentVerdict verdict =
        check.check(reinterpret_cast<const uint8_t*>(c.document.data()), c.document.size());
    // ASSERT rather than EXPECT, so that a wrong outcome stops before the script and layout fields
    // of a verdict of another kind are compared. The enum is cast to int so gtest can print both
    // sides.
    ASSERT_EQ(int(verdict.outcome), int(c.outcome)) << verdict.reason;
    EXPECT_NE(verdict.reason.find(c.reason), std::string::npos) << verdict.reason;
    if (c.outcome != Outcome::accepted) {
        EXPECT_FALSE(verdict.reason.empty());
        return;
    }
    EXPECT_EQ(verdict.hasScript, c.hasScript);
    EXPECT_EQ(verdict.script, c.script);
    // With layoutHolds "" the find returns 0, so rows with nothing to look for pass here.
    EXPECT_NE(verdict.layout.find(c.layoutHolds), std::string::npos) << verdict.layout;
    // An empty layoutLacks is skipped, because searching for "" would always find it and fail the
    // EXPECT_EQ.
    if (*c.layoutLacks) {
        EXPECT_EQ(verdict.layout.find(c.layoutLacks), std::string::npos) << verdict.layout;
    }
    // The layout is itself a document the check accepts unchanged.
    const AdminDocumentVerdict again =
        check.check(reinterpret_cast<const uint8_t*>(verdict.layout.data()), verdict.layout.size());
    EXPECT_EQ(int(again.outcome), int(Outcome::accepted)) << again.reason;
    EXPECT_EQ(again.layout, verdict.layout);
}

// The name generator gives gtest one test per row under the row's name, so each name in
// checkCases() must be unique and made only of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Documents, AdminDocumentCheckCases, ::testing::ValuesIn(checkCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Uses the default limits, which must sit between the two groups of documents here. They must take
// a large dialog: 300 checkboxes on ten notebook pages and a script of 9000 lines of 22 bytes,
// 198000 bytes in all. They must refuse 1000 nested panels, 5000 buttons and a 3 MiB (3 << 20
// bytes) comment.
TEST(AdminDocumentCheck, DefaultLimitsTakeARealDialogAndRefuseTheReportedDocuments) {
    const AdminDocumentCheck check;
    auto verdictOf = [&](const std::string& text) { return check.check(reinterpret_cast<const uint8_t*>(text.data()), text.size()); };
    // A dialog as big as real ones get: a notebook of ten pages of thirty controls, a 200 KB script.
    std::string pages;
    for (int page = 0; page < 10; ++page) {
        std::string controls;
        for (int k = 0; k < 30; ++k) {
            controls += "<object class=\"sizeritem\"><flag>wxALL</flag><object class=\"wxCheckBox\" name=\"c" +
                        std::to_string(page * 100 + k) + "\"><label>Option</label></object></object>";
        }
        pages += "<object class=\"notebookpage\"><label>Page</label><object class=\"wxPanel\"><object "
                 "class=\"wxBoxSizer\"><orient>wxVERTICAL</orient>" + controls + "</object></object></object>";
    }
    const std::string real = resource(dialog("<object class=\"wxBoxSizer\"><object class=\"sizeritem\"><object "
                                             "class=\"wxNotebook\" name=\"book\">" + pages +
                                             "</object></object></object>") +
                                      scriptObject("<![CDATA[" + repeated("def f() { return 1; }\n", 9000) + "]]>"));
    EXPECT_EQ(int(verdictOf(real).outcome), int(Outcome::accepted)) << verdictOf(real).reason;
    // Each of these three documents exceeds the defaults in a different way: depth, object count,
    // or document size.
    EXPECT_EQ(int(verdictOf(resource(dialog(admintest::nestedPanels(1000)))).outcome), int(Outcome::refused));
    EXPECT_EQ(int(verdictOf(resource(dialog(repeated("<object class=\"wxButton\"/>", 5000)))).outcome),
              int(Outcome::refused));
    EXPECT_EQ(int(verdictOf(resource(dialog("<!--" + std::string(3 << 20, 'c') + "-->"))).outcome), int(Outcome::refused));
}

// The stop flag is already true before the check starts, so the check has to look at it and give
// `stopped` rather than finishing.
TEST(AdminDocumentCheck, StopsWhenAskedTo) {
    const std::string text = resource(dialog(repeated("<label>x</label>", 3000)));
    const std::atomic<bool> stop{true};
    AdminDocumentLimits limits;
    // 3000 labels plus the dialog, title and root make 3003 elements. The limit is raised above
    // that so an element refusal cannot win over the stop.
    limits.maxElements = 10000;
    const AdminDocumentVerdict verdict =
        AdminDocumentCheck(limits).check(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &stop);
    EXPECT_EQ(int(verdict.outcome), int(Outcome::stopped));
}

}  // namespace
