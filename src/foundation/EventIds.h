// Bus event ids and the compile-time table that ties each id to its payload type.
// The ids are a wire format too: the service front end sends them inside "EVT,<xml>" commands.
#pragma once



// Carriers for ids that hold no record: nothing, the event's own text, or its own integer.
class NoPayload {};
class TextPayload {};
class NumberPayload {};

// Record classes; each is defined in its own header under src/foundation (or its owner's folder).
#define QV_EVENT(id, name, payload, forwarded) class payload;
#include "EventTable.def"
#undef QV_EVENT

enum EventId : int {
#define QV_EVENT(id, name, payload, forwarded) name = id,
#include "EventTable.def"
#undef QV_EVENT
};

// EventTraits<id>::Payload is the one payload type of an id. Unlisted ids have no traits, so
// posting or binding them does not compile.
template <int Id> struct EventTraits;
#define QV_EVENT(id, name, payload, forwarded)                        \
    template <> struct EventTraits<id> {                               \
        using Payload = payload;                                       \
        static constexpr const char* name_ = #name;                    \
        static constexpr const char* payloadName = #payload;           \
        static constexpr bool forwardedByFrontEnd = forwarded;         \
    };
#include "EventTable.def"
#undef QV_EVENT

// Every id of the table, in table order: the compile-time list, for code that visits each id with its
// payload type (EventTraits<kEventIds[i]>).
inline constexpr int kEventIds[] = {
#define QV_EVENT(id, name, payload, forwarded) id,
#include "EventTable.def"
#undef QV_EVENT
};

// Run-time view of the same table, for input that names an id (the serialized-event command) and for
// printing an id by its name. Returns nullptr for ids that are not in the table.
const char* eventName(int id);
// The payload class name of an id ("NoPayload", "TextPayload", "NumberPayload" for carriers);
// nullptr for ids that are not in the table.
const char* eventPayloadName(int id);
// True for the ids that the service front end forwards to the background service.
bool eventForwardedByFrontEnd(int id);


