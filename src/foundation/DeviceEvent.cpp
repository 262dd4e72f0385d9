/*
 * Writes a device record as a "device" element and reads one back. Both directions go through the
 * header's field list, so attribute names and their order are defined in one place.
 */
#include "DeviceEvent.h"

#include "XmlAttributeReader.h"
#include "XmlAttributeWriter.h"

tinyxml2::XMLElement* DeviceEvent::toXML(tinyxml2::XMLDocument& document) const {
    tinyxml2::XMLElement* element = document.NewElement("device");
    XmlAttributeWriter out(element);
    writeAttributes(out);
    return element;
}

void DeviceEvent::writeAttributes(XmlAttributeWriter& out) const { out.fields(*this); }

DeviceEvent DeviceEvent::fromXML(const tinyxml2::XMLElement* element) {
    DeviceEvent record;
    XmlAttributeReader(element).fields(record);
    return record;
}
