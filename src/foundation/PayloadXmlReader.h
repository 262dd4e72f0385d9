// PayloadXmlReader: parses the XML text of a record (entities processed, white space kept) and gives the
// attributes of its first element. Owns the parsed document; not shared between threads.
#pragma once

#include <tinyxml2.h>
#include <wx/string.h>

#include "XmlAttributeReader.h"

class PayloadXmlReader {
public:
    PayloadXmlReader();

    // Parses `xml` (converted to UTF-8). Returns false when the text is empty, cannot be converted, does
    // not parse, or holds no element.
    bool load(const wxString& xml);

    // Attributes of the document's first element (whatever its name); valid after load() returned true,
    // while this reader lives.
    XmlAttributeReader attributes() const { return XmlAttributeReader(element_); }

private:
    tinyxml2::XMLDocument document_;
    const tinyxml2::XMLElement* element_ = nullptr;
};
