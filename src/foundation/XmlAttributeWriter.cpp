#include "XmlAttributeWriter.h"

#include "Base64Field.h"
#include "LocalDateTime.h"
#include "Utf8Text.h"
#include "XmlValueText.h"

void XmlAttributeWriter::text(const char* name, const wxString& value) {
    element_->SetAttribute(name, Utf8Text::fromWx(value).c_str());
}

void XmlAttributeWriter::unsignedNumber(const char* name, uint64_t value) {
    element_->SetAttribute(name, XmlValueText::unsignedText(value).c_str());
}

void XmlAttributeWriter::signedNumber(const char* name, int64_t value) {
    element_->SetAttribute(name, XmlValueText::signedText(value).c_str());
}

void XmlAttributeWriter::flag(const char* name, bool value) {
    element_->SetAttribute(name, XmlValueText::flagText(value));
}

void XmlAttributeWriter::bytes(const char* name, const uint8_t* field, size_t size) {
    element_->SetAttribute(name, Base64Field::encode(field, size).c_str());
}

void XmlAttributeWriter::dateTime(const char* name, int64_t seconds) {
    element_->SetAttribute(name, seconds == -1 ? "" : LocalDateTime::format(seconds).c_str());
}
