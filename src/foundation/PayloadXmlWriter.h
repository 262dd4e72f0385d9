// PayloadXmlWriter: prints one record as the payload XML form: one empty element with the record's fields
// as attributes in the order of its field list (RecordFields.h), "<Name a=\"v\" .../>" and a line feed, no
// declaration; values escaped with the five predefined entities. Pure functions over a printer of their own;
// any thread.
#pragma once

#include <tinyxml2.h>
#include <wx/string.h>

#include "XmlAttributeWriter.h"

class PayloadXmlWriter {
public:
    // The line of `record` as element `elementName`, with the attribute "eventId" first.
    template <class Record>
    static wxString lineWithEventId(const char* elementName, int eventId, const Record& record) {
        PayloadXmlWriter writer(elementName);
        writer.attributes_.signedNumber("eventId", eventId);
        writer.attributes_.fields(record);
        return writer.finish();
    }

    // The line of `record` as element `elementName`, its fields only.
    template <class Record>
    static wxString line(const char* elementName, const Record& record) {
        PayloadXmlWriter writer(elementName);
        writer.attributes_.fields(record);
        return writer.finish();
    }

private:
    explicit PayloadXmlWriter(const char* elementName);
    // Closes the element and returns the printed line.
    wxString finish();

    tinyxml2::XMLPrinter printer_;
    XmlAttributeWriter attributes_;
};
