// One log record is one line: control characters from outside texts are escaped.
#include <gtest/gtest.h>

#include "foundation/LogLineText.h"

TEST(LogLineText, EscapesEveryControlCharacter) {
    struct Case {
        const char* name;
        wxString text;
        const char* escaped;
    };
    // Each case's escaped form is UTF-8. A line feed becomes a backslash and n, so a forged record
    // after it stays on the same line. ESC and DEL become \x with two upper-case hex digits. The
    // C1 code 0x85 is escaped the same way. "Ger\xC3\xA4t" is kept byte for byte.
    const Case cases[] = {
        {"plain", "VERSION 5.4.7", "VERSION 5.4.7"},
        {"line feed", "a\n2026-01-01 00:00:00 ERROR :forged", "a\\n2026-01-01 00:00:00 ERROR :forged"},
        {"carriage return and tab", "a\r\tb", "a\\r\\tb"},
        {"other C0 and DEL", wxString("a") + wxUniChar(0x1b) + "[2J" + wxUniChar(0x7f), "a\\x1B[2J\\x7F"},
        {"C1 next line", wxString("a") + wxUniChar(0x85) + "b", "a\\x85b"},
        {"non-ASCII kept", wxString::FromUTF8("Ger\xC3\xA4t"), "Ger\xC3\xA4t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // utf8_string() makes the result comparable byte for byte with the UTF-8 literals in the
        // cases.
        EXPECT_EQ(LogLineText::escaped(c.text).utf8_string(), c.escaped);
    }
}

TEST(LogLineText, CutsANameToALengthANameCanHave) {
    const wxString longest(LogLineText::maxNameChars, 'h');
    struct Case {
        const char* name;
        wxString text;
        wxString shown;
    };
    // A name over maxNameChars keeps its first maxNameChars characters, then "... (N characters)",
    // where N is its full length: 8000 'x' keep maxNameChars and report 8000. The 254 in the "one
    // longer" case ties maxNameChars to 253.
    const Case cases[] = {
        {"short", "hub.example", "hub.example"},
        {"a whole host name", longest, longest},
        {"one longer", longest + "h", longest + "... (254 characters)"},
        {"8,000 characters", wxString(8000, 'x'), wxString(LogLineText::maxNameChars, 'x') + "... (8000 characters)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LogLineText::name(c.text), c.shown);
    }
}
