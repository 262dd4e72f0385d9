#include "StringPayload.h"

#include "PayloadXmlReader.h"
#include "PayloadXmlWriter.h"

StringPayload::StringPayload(const wxString& string) : string(string) {}

StringPayload::StringPayload(const StringPayload& other) : wxObject() { copyIn(other); }

StringPayload& StringPayload::operator=(const StringPayload& other) {
    copyIn(other);
    return *this;
}

void StringPayload::copyIn(const StringPayload& other) { string = other.string; }

wxString StringPayload::toXML(int eventId) const {
    PayloadXmlWriter writer("StringPayload");
    writer.signedNumber("eventId", eventId);
    writer.text("string", string);
    return writer.finish();
}

bool StringPayload::loadFromXML(const wxString& xml) {
    PayloadXmlReader reader;
    if (!reader.load(xml)) return false;
    const XmlAttributeReader attributes = reader.attributes();
    string = attributes.text("string");
    return true;
}
