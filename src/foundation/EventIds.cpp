/*
 * Keeps a run-time copy of EventTable.def, one row per id, for the name, payload and forwarding
 * lookups below.
 */
#include "EventIds.h"


namespace {
struct Row {
    int id;
    const char* name;
    const char* payload;
    bool forwarded;
};
constexpr Row kRows[] = {
#define QV_EVENT(id, name, payload, forwarded) {id, #name, #payload, forwarded},
#include "EventTable.def"
#undef QV_EVENT
};

// Scans in table order, so a repeated id finds its first row; an unlisted id yields null, and the
// lookups then answer nullptr or false.
const Row* findRow(int id) {
    for (const Row& row : kRows)
        if (row.id == id) return &row;
    return nullptr;
}
}  // namespace

const char* eventName(int id) {
    const Row* row = findRow(id);
    return row ? row->name : nullptr;
}

const char* eventPayloadName(int id) {
    const Row* row = findRow(id);
    return row ? row->payload : nullptr;
}

bool eventForwardedByFrontEnd(int id) {
    const Row* row = findRow(id);
    return row && row->forwarded;
}


