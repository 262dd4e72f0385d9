// XmlAttributeWriter: adds record fields as attributes to one XML element, in the value forms of the
// record XML ("%u", "%d", "true"/"false", "%f", UTF-8 text, Base64, local date-time), one by one or a
// whole record through its field list (RecordFields.h). It writes either into a
// document's element (set in order: a name written again keeps its place and takes the new value) or
// straight into a printer, as attributes of the element the printer opened last (appended in call order,
// no document built). Neither the element nor the printer is owned. One writer per thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include <tinyxml2.h>
#include <wx/string.h>

#include "RecordFields.h"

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
    void fixed(const char* name, double value);
    void bytes(const char* name, const uint8_t* field, size_t size);
    // The local date-time of a seconds value; the empty value when it has none (such as -1).
    void dateTime(const char* name, int64_t seconds);

    // Every field in the field list of `record` (Record::fields()), in its order.
    template <class Record>
    void fields(const Record& record) {
        RecordFields::forEach<Record>([&](const auto& field) { field.writeTo(*this, record); });
    }

    // One field in its value form (RecordFields.h), as the field list calls them.
    void field(FieldForm::Text, const char* name, const wxString& value) { text(name, value); }
    template <class T>
    void field(FieldForm::UnsignedNumber, const char* name, T value) {
        unsignedNumber(name, static_cast<uint32_t>(value));
    }
    template <class T>
    void field(FieldForm::SignedNumber, const char* name, T value) {
        signedNumber(name, value);
    }
    void field(FieldForm::Address, const char* name, uint32_t value) { unsignedNumber(name, value); }
    void field(FieldForm::Flag, const char* name, bool value) { flag(name, value); }
    void field(FieldForm::Fixed, const char* name, float value) { fixed(name, value); }
    template <size_t N>
    void field(FieldForm::Bytes, const char* name, const std::array<uint8_t, N>& value) {
        bytes(name, value.data(), N);
    }
    void field(FieldForm::DateTime, const char* name, int64_t seconds) { dateTime(name, seconds); }

private:
    void put(const char* name, const char* value);

    tinyxml2::XMLElement* element_ = nullptr;
    tinyxml2::XMLPrinter* printer_ = nullptr;
    std::string scratch_;  // the UTF-8 and Base64 forms, reused from field to field
};
