// PayloadXmlReader: parses the XML text of a record (entities processed, white space kept) and gives the
// attributes of its first element. Owns the parsed document; not shared between threads.
#pragma once

#include <tinyxml2.h>
#include <wx/string.h>

#include "XmlAttributeReader.h"

class PayloadXmlReader {
public:
    PayloadXmlReader();

    // Fills every field in the field list of `record` (RecordFields.h) from the first element of `xml`,
    // whatever its name: missing or malformed values read as 0, false or empty. Returns false and leaves
    // the record unchanged when load() refuses the text.
    template <class Record>
    static bool fill(const wxString& xml, Record& record) {
        PayloadXmlReader reader;
        if (!reader.load(xml)) return false;
        reader.attributes().fields(record);
        return true;
    }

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
