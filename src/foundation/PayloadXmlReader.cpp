/*
 * Parses payload XML with white space kept and remembers the first element, whose attributes the
 * record's field table reads.
 */
#include "PayloadXmlReader.h"

#include <string>

#include "Utf8Text.h"

PayloadXmlReader::PayloadXmlReader() : document_(true, tinyxml2::PRESERVE_WHITESPACE) {}

bool PayloadXmlReader::load(const wxString& xml) {
    // Cleared first, so after a failed load attributes() reads a null element.
    element_ = nullptr;
    const std::string utf8 = Utf8Text::fromWx(xml);
    if (utf8.empty()) return false;
    if (document_.Parse(utf8.data(), utf8.size()) != tinyxml2::XML_SUCCESS) return false;
    element_ = document_.FirstChildElement();
    return element_ != nullptr;
}
