#include "PayloadXmlWriter.h"

#include "Utf8Text.h"
#include "XmlValueText.h"

PayloadXmlWriter::PayloadXmlWriter(const char* elementName) : printer_(nullptr, false, 0) {
    printer_.OpenElement(elementName, false);
}

void PayloadXmlWriter::text(const char* name, const wxString& value) {
    printer_.PushAttribute(name, Utf8Text::fromWx(value).c_str());
}

void PayloadXmlWriter::unsignedNumber(const char* name, uint64_t value) {
    printer_.PushAttribute(name, XmlValueText::unsignedText(value).c_str());
}

void PayloadXmlWriter::signedNumber(const char* name, int64_t value) {
    printer_.PushAttribute(name, XmlValueText::signedText(value).c_str());
}

void PayloadXmlWriter::flag(const char* name, bool value) {
    printer_.PushAttribute(name, XmlValueText::flagText(value));
}

void PayloadXmlWriter::fixed(const char* name, double value) {
    printer_.PushAttribute(name, XmlValueText::fixedText(value).c_str());
}

wxString PayloadXmlWriter::finish() {
    printer_.CloseElement(false);
    return Utf8Text::toWx(printer_.CStr());
}
