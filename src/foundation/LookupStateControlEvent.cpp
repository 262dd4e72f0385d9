/*
 * Fills the control record with a service name and an operation.
 */
#include "LookupStateControlEvent.h"

LookupStateControlEvent::LookupStateControlEvent(const wxString& name, Operation operation)
    : name(name), operation(operation) {}

