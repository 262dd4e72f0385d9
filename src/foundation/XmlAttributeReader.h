// XmlAttributeReader: reads record fields from the attributes of one XML element with the lenient rules
// of the record XML: a missing attribute reads as the empty text, numbers read their leading decimal part,
// flags are true only for "true", texts must be valid UTF-8, byte fields are strict Base64. Reads fields one
// by one or a whole record through its field list (RecordFields.h).
// Holds a pointer to the element (not owned); use it while the element's document lives.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <tinyxml2.h>
#include <wx/string.h>

#include "RecordFields.h"
#include "XmlValueText.h"

class XmlAttributeReader {
public:
    explicit XmlAttributeReader(const tinyxml2::XMLElement* element) : element_(element) {}

    // The attribute's raw UTF-8 text; "" when the attribute (or the element) is missing.
    const char* raw(const char* name) const;

    wxString text(const char* name) const;
    bool flag(const char* name) const;
    // Unsigned decimal, cut to 32 bits (XmlValueText::leadingAddress).
    uint32_t address(const char* name) const;
    float real(const char* name) const;
    // Signed decimal cut to the width of T.
    template <class T>
    T number(const char* name) const {
        return static_cast<T>(static_cast<uint64_t>(XmlValueText::leadingSigned(raw(name))));
    }
    // Zeroes `field` (capacity `size`), then fills it from the attribute's Base64 as far as it is valid
    // and fits (Base64Field::decodeInto).
    void bytes(const char* name, uint8_t* field, size_t size) const;
    // Seconds value of the attribute's local date-time; -1 when missing or not of that form.
    int64_t dateTime(const char* name) const;

    // Sets every field in the field list of `record` (Record::fields()), present in the element or not.
    template <class Record>
    void fields(Record& record) const {
        RecordFields::forEach<Record>([&](const auto& field) { field.readFrom(*this, record); });
    }

    // One field in its value form (RecordFields.h), as the field list calls them.
    void field(FieldForm::Text, const char* name, wxString& value) const { value = text(name); }
    template <class T>
    void field(FieldForm::UnsignedNumber, const char* name, T& value) const {
        value = number<T>(name);
    }
    template <class T>
    void field(FieldForm::SignedNumber, const char* name, T& value) const {
        value = number<T>(name);
    }
    void field(FieldForm::Address, const char* name, uint32_t& value) const { value = address(name); }
    void field(FieldForm::Flag, const char* name, bool& value) const { value = flag(name); }
    void field(FieldForm::Fixed, const char* name, float& value) const { value = real(name); }
    template <size_t N>
    void field(FieldForm::Bytes, const char* name, std::array<uint8_t, N>& value) const {
        bytes(name, value.data(), N);
    }
    void field(FieldForm::DateTime, const char* name, int64_t& value) const { value = dateTime(name); }

private:
    const tinyxml2::XMLElement* element_;
};
