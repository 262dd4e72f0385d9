/*
 * Turns each field value into its text form and passes it to put. put streams the value into the
 * printer when one was given and otherwise sets it on the element. text and bytes build their
 * forms in the reused scratch_ buffer, which is why one writer must not be shared across threads.
 */
#include "XmlAttributeWriter.h"

#include "Base64Field.h"
#include "LocalDateTime.h"
#include "Utf8Text.h"
#include "XmlValueText.h"

void XmlAttributeWriter::put(const char* name, const char* value) {
    // Each constructor sets only one of the two pointers and leaves the other null, so the printer
    // test picks the target.
    if (printer_)
        printer_->PushAttribute(name, value);
    else
        element_->SetAttribute(name, value);
}

void XmlAttributeWriter::text(const char* name, const wxString& value) {
    // A failed conversion leaves a partial prefix in scratch_, so it is cleared and the empty
    // value is written.
    if (!Utf8Text::fromWxInto(value, &scratch_)) scratch_.clear();
    put(name, scratch_.c_str());
}

void XmlAttributeWriter::unsignedNumber(const char* name, uint64_t value) {
    put(name, XmlValueText::unsignedText(value).c_str());
}

void XmlAttributeWriter::signedNumber(const char* name, int64_t value) {
    put(name, XmlValueText::signedText(value).c_str());
}

void XmlAttributeWriter::flag(const char* name, bool value) { put(name, XmlValueText::flagText(value)); }

void XmlAttributeWriter::fixed(const char* name, double value) { put(name, XmlValueText::fixedText(value).c_str()); }

void XmlAttributeWriter::bytes(const char* name, const uint8_t* field, size_t size) {
    Base64Field::encodeInto(field, size, &scratch_);
    put(name, scratch_.c_str());
}

void XmlAttributeWriter::dateTime(const char* name, int64_t seconds) {
    // The value -1 writes the empty value without calling the formatter.
    put(name, seconds == -1 ? "" : LocalDateTime::format(seconds).c_str());
}
