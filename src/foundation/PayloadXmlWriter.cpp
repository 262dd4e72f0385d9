/*
 * Prints into memory: the constructor opens the named element, and finish() closes it and returns
 * the text as a wxString.
 */
#include "PayloadXmlWriter.h"

#include "Utf8Text.h"

PayloadXmlWriter::PayloadXmlWriter(const char* elementName) : printer_(nullptr, false, 0), attributes_(&printer_) {
    printer_.OpenElement(elementName, false);
}

wxString PayloadXmlWriter::finish() {
    printer_.CloseElement(false);
    return Utf8Text::toWx(printer_.CStr());
}
