#include "admin/script/Value.h"

#include <utility>

#include "admin/script/Aggregate.h"
#include "admin/script/FunctionSet.h"

namespace script {

Value Value::ofInt(int32_t v) {
    Value value;
    value.kind_ = Kind::Int;
    value.number_ = uint64_t(int64_t(v));
    return value;
}

Value Value::ofDouble(double v) {
    Value value;
    value.kind_ = Kind::Double;
    value.real_ = v;
    return value;
}

Value Value::ofBool(bool v) {
    Value value;
    value.kind_ = Kind::Bool;
    value.number_ = v ? 1 : 0;
    return value;
}

Value Value::ofChar(char v) {
    Value value;
    value.kind_ = Kind::Char;
    value.number_ = uint64_t(int64_t(v));
    return value;
}

Value Value::ofString(std::string v) {
    Value value;
    value.kind_ = Kind::String;
    value.text_ = std::make_shared<const StringData>(std::move(v));
    return value;
}

Value Value::ofSizeT(uint64_t v) {
    Value value;
    value.kind_ = Kind::SizeT;
    value.number_ = v;
    return value;
}

Value Value::ofHost(const HostType* type, void* pointer) {
    Value value;
    value.kind_ = Kind::Host;
    value.hostType_ = type;
    value.pointer_ = pointer;
    return value;
}

Value Value::ofFunction(std::shared_ptr<const FunctionSet> functions) {
    Value value;
    value.kind_ = Kind::Function;
    value.functions_ = std::move(functions);
    return value;
}

Value Value::ofError(std::string message) {
    Value value;
    value.kind_ = Kind::Error;
    value.text_ = std::make_shared<const StringData>(std::move(message));
    return value;
}

Value Value::ofAggregate(Kind kind, std::shared_ptr<Aggregate> aggregate) {
    Value value;
    value.kind_ = kind;
    value.aggregate_ = std::move(aggregate);
    return value;
}

const std::string& Value::text() const {
    static const std::string empty;
    return text_ ? text_->text : empty;
}

void Value::chargeTo(const std::shared_ptr<LiveBytes>& live) const {
    if (aggregate_) aggregate_->chargeTo(live);
    if (!text_ || text_->live) return;
    text_->live = live;
    live->add(text_->text.capacity());
}

std::string Value::typeName() const {
    switch (kind_) {
        case Kind::Null: return "null";
        case Kind::Int: return "int";
        case Kind::Double: return "double";
        case Kind::Bool: return "bool";
        case Kind::Char: return "char";
        case Kind::String: return "string";
        case Kind::SizeT: return "size_t";
        case Kind::Host: return hostType_ ? hostType_->name : "object";
        case Kind::Function: return "Function";
        case Kind::Error: return "exception";
        case Kind::Vector: return "Vector";
        case Kind::Map: return "Map";
        case Kind::Pair: return "Pair";
        case Kind::Object: return aggregate_->className;
    }
    return "value";
}

}  // namespace script
