// XmlAttributeWriter: adds record fields as attributes to one XML element, in the value forms of the
// record XML ("%u", "%d", "true"/"false", UTF-8 text, Base64, local date-time). The element is not owned.
#pragma once

#include <cstddef>
#include <cstdint>

#include <tinyxml2.h>
#include <wx/string.h>

class XmlAttributeWriter {
public:
    explicit XmlAttributeWriter(tinyxml2::XMLElement* element) : element_(element) {}

    // A text that cannot be converted to UTF-8 is written as the empty value.
    void text(const char* name, const wxString& value);
    void unsignedNumber(const char* name, uint64_t value);
    void signedNumber(const char* name, int64_t value);
    void flag(const char* name, bool value);
    void bytes(const char* name, const uint8_t* field, size_t size);
    // The local date-time of a seconds value; the empty value when it has none (such as -1).
    void dateTime(const char* name, int64_t seconds);

private:
    tinyxml2::XMLElement* element_;
};
