/*
 * Each reader takes the attribute's raw UTF-8 text, with "" for a missing attribute or element,
 * and hands it to the parser for its value form. So every field gets a value even when its
 * attribute is absent.
 */
#include "XmlAttributeReader.h"

#include <cstring>

#include "Base64Field.h"
#include "LocalDateTime.h"
#include "Utf8Text.h"

const char* XmlAttributeReader::raw(const char* name) const {
    const char* value = element_ ? element_->Attribute(name) : nullptr;
    return value ? value : "";
}

wxString XmlAttributeReader::text(const char* name) const { return Utf8Text::toWx(raw(name)); }

bool XmlAttributeReader::flag(const char* name) const { return XmlValueText::isTrue(raw(name)); }

uint32_t XmlAttributeReader::address(const char* name) const { return XmlValueText::leadingAddress(raw(name)); }

float XmlAttributeReader::real(const char* name) const { return XmlValueText::leadingReal(raw(name)); }

void XmlAttributeReader::bytes(const char* name, uint8_t* field, size_t size) const {
    // Zeroing first means that bytes the Base64 does not reach read as 0, and all of them do when
    // the attribute is missing or empty.
    std::memset(field, 0, size);
    Base64Field::decodeInto(raw(name), field, size);
}

int64_t XmlAttributeReader::dateTime(const char* name) const { return LocalDateTime::parse(raw(name)); }
