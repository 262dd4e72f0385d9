// PayloadXmlWriter: prints one empty XML element with attributes in call order, as the payload XML form:
// "<Name a=\"v\" .../>" and a line feed, no declaration; values escaped with the five predefined entities.
// One writer per element; not shared between threads.
#pragma once

#include <cstdint>

#include <tinyxml2.h>
#include <wx/string.h>

class PayloadXmlWriter {
public:
    explicit PayloadXmlWriter(const char* elementName);

    // A text that cannot be converted to UTF-8 is written as the empty value.
    void text(const char* name, const wxString& value);
    void unsignedNumber(const char* name, uint64_t value);  // "%u"
    void signedNumber(const char* name, int64_t value);     // "%d"
    void flag(const char* name, bool value);                // "true" / "false"
    void fixed(const char* name, double value);             // "%f"

    // Closes the element and returns the printed line. Call once, last.
    wxString finish();

private:
    tinyxml2::XMLPrinter printer_;
};
