#include "LookupStateControlEvent.h"

LookupStateControlEvent::LookupStateControlEvent(const wxString& name, Operation operation)
    : name(name), operation(operation) {}

LookupStateControlEvent::LookupStateControlEvent(const LookupStateControlEvent& other) : wxObject() { copyIn(other); }

LookupStateControlEvent& LookupStateControlEvent::operator=(const LookupStateControlEvent& other) {
    copyIn(other);
    return *this;
}

void LookupStateControlEvent::copyIn(const LookupStateControlEvent& other) {
    name = other.name;
    operation = other.operation;
}
