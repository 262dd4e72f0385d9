// XmlAttributeWriter: adds record fields as attributes to one XML element, in the value forms of the
// record XML ("%u", "%d", "true"/"false", UTF-8 text, Base64, local date-time). It writes either into a
// document's element (set in order: a name written again keeps its place and takes the new value) or
// straight into a printer, as attributes of the element the printer opened last (appended in call order,
// no document built). Neither the element nor the printer is owned. One writer per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <tinyxml2.h>
#include <wx/string.h>

class XmlAttributeWriter {
public:
    explicit XmlAttributeWriter(tinyxml2::XMLElement* element) : element_(element) {}
    // Streams into `printer`: call between its OpenElement and the first child or CloseElement.
    explicit XmlAttributeWriter(tinyxml2::XMLPrinter* printer) : printer_(printer) {}

    // A text that cannot be converted to UTF-8 is written as the empty value.
    void text(const char* name, const wxString& value);
    void unsignedNumber(const char* name, uint64_t value);
    void signedNumber(const char* name, int64_t value);
    void flag(const char* name, bool value);
    void bytes(const char* name, const uint8_t* field, size_t size);
    // The local date-time of a seconds value; the empty value when it has none (such as -1).
    void dateTime(const char* name, int64_t seconds);

private:
    void put(const char* name, const char* value);

    tinyxml2::XMLElement* element_ = nullptr;
    tinyxml2::XMLPrinter* printer_ = nullptr;
    std::string scratch_;  // the UTF-8 and Base64 forms, reused from field to field
};
