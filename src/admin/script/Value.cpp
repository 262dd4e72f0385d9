/*
 * Builds each kind of script Value and reads its shared payload back. Strings, errors and type
 * names share one StringData whose capacity can be charged to a LiveBytes counter: chargeTo()
 * charges it once, and recount() updates the charge after an in-place change made through
 * mutableText(). Functions and aggregates sit in the same untyped shared payload and are cast back
 * by kind.
 */
#include "admin/script/Value.h"

#include <utility>

#include "admin/script/Aggregate.h"
#include "admin/script/FunctionSet.h"
#include "admin/script/NumberType.h"

namespace script {

Value Value::ofString(std::string v) {
    Value value;
    value.kind_ = Kind::String;
    value.payload_ = std::make_shared<StringData>(std::move(v));
    return value;
}

Value Value::ofType(std::string name) {
    Value value;
    value.kind_ = Kind::TypeInfo;
    value.payload_ = std::make_shared<StringData>(std::move(name));
    return value;
}

Value Value::placeholder() {
    Value value;
    value.kind_ = Kind::Placeholder;
    return value;
}

Value Value::ofHost(const HostType* type, void* pointer) {
    Value value;
    value.kind_ = Kind::Host;
    value.hostType_ = type;
    value.pointer_ = pointer;
    return value;
}

// The payload is a shared_ptr<void>, so constness is cast off here; functions() and
// sharedFunctions() give it back only as const.
Value Value::ofFunction(std::shared_ptr<const FunctionSet> functions) {
    Value value;
    value.kind_ = Kind::Function;
    value.payload_ = std::const_pointer_cast<FunctionSet>(std::move(functions));
    return value;
}

Value Value::ofError(std::string message, const char* errorClass) {
    Value value;
    value.kind_ = Kind::Error;
    value.errorClass_ = errorClass;
    value.payload_ = std::make_shared<StringData>(std::move(message));
    return value;
}

Value Value::ofAggregate(Kind kind, std::shared_ptr<Aggregate> aggregate) {
    Value value;
    value.kind_ = kind;
    value.payload_ = std::move(aggregate);
    return value;
}

const std::string& Value::text() const {
    // Kinds without StringData get this static empty string, so the returned reference stays valid
    // after the call.
    static const std::string empty;
    const StringData* data = textData();
    return data ? data->text : empty;
}

std::string* Value::mutableText() {
    // A use count of one means no other Value holds these bytes, so changing them in place cannot
    // show through a copy; Error and TypeInfo texts are never handed out.
    if (kind_ != Kind::String || !payload_ || payload_.use_count() != 1) return nullptr;
    return &textData()->text;
}

// Moves the charge to the current capacity: charged 15 and a capacity now 30 removes 15 and adds
// 30. A string not yet charged is left alone.
void Value::recount() {
    StringData* data = textData();
    if (!data || !data->live) return;
    data->live->remove(data->charged);
    data->charged = data->text.capacity();
    data->live->add(data->charged);
}

void Value::chargeTo(const std::shared_ptr<LiveBytes>& live) const {
    // An aggregate's contents are charged first; a string that already has a counter keeps it and
    // is not counted twice.
    if (Aggregate* contents = aggregate()) contents->chargeTo(live);
    StringData* data = textData();
    if (!data || data->live) return;
    data->live = live;
    data->charged = data->text.capacity();
    live->add(data->charged);
}

std::string Value::typeName() const {
    switch (kind_) {
        case Kind::Null: return "null";
        case Kind::Bool: return "bool";
        case Kind::String: return "string";
        case Kind::TypeInfo: return "Type_Info";
        case Kind::Placeholder: return "Placeholder";
        // Range, Pair and Object report their script class's name when the aggregate has one, else
        // the generic name.
        case Kind::Range: return aggregate()->className.empty() ? "Range" : aggregate()->className;
        case Kind::Host: return hostType_ ? hostType_->name : "object";
        case Kind::Function: return "Function";
        case Kind::Error: return errorClass_ ? errorClass_ : "exception";
        case Kind::Vector: return "Vector";
        case Kind::Map: return "Map";
        case Kind::Pair: return aggregate()->className.empty() ? "Pair" : aggregate()->className;
        case Kind::Object: return aggregate()->className.empty() ? "Dynamic_Object" : aggregate()->className;
        // Every kind not listed is numeric, so its name comes from NumberType.
        default: return NumberType::of(kind_).name;
    }
}

}  // namespace script
