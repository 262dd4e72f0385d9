#include "LookupStateControlEvent.h"

LookupStateControlEvent::LookupStateControlEvent(const wxString& name, Operation operation)
    : name(name), operation(operation) {}

void LookupStateControlEvent::copyIn(const LookupStateControlEvent& other) {
    name = other.name;
    operation = other.operation;
}
