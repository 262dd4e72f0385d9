#include "admin/script/Value.h"

#include <utility>

#include "admin/script/Aggregate.h"
#include "admin/script/FunctionSet.h"
#include "admin/script/NumberType.h"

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
    value.text_ = std::make_shared<StringData>(std::move(v));
    return value;
}

Value Value::ofNumber(Kind kind, uint64_t bits) {
    Value value;
    value.kind_ = kind;
    value.number_ = bits;
    return value;
}

Value Value::ofReal(Kind kind, double v) {
    Value value;
    value.kind_ = kind;
    value.real_ = v;
    return value;
}

Value Value::ofType(std::string name) {
    Value value;
    value.kind_ = Kind::TypeInfo;
    value.text_ = std::make_shared<StringData>(std::move(name));
    return value;
}

Value Value::placeholder() {
    Value value;
    value.kind_ = Kind::Placeholder;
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

Value Value::ofError(std::string message, const char* errorClass) {
    Value value;
    value.kind_ = Kind::Error;
    value.errorClass_ = errorClass;
    value.text_ = std::make_shared<StringData>(std::move(message));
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

std::string* Value::mutableText() {
    if (kind_ != Kind::String || !text_ || text_.use_count() != 1) return nullptr;
    return &text_->text;
}

void Value::recount() {
    if (!text_ || !text_->live) return;
    text_->live->remove(text_->charged);
    text_->charged = text_->text.capacity();
    text_->live->add(text_->charged);
}

void Value::chargeTo(const std::shared_ptr<LiveBytes>& live) const {
    if (aggregate_) aggregate_->chargeTo(live);
    if (!text_ || text_->live) return;
    text_->live = live;
    text_->charged = text_->text.capacity();
    live->add(text_->charged);
}

std::string Value::typeName() const {
    switch (kind_) {
        case Kind::Null: return "null";
        case Kind::Bool: return "bool";
        case Kind::String: return "string";
        case Kind::TypeInfo: return "Type_Info";
        case Kind::Placeholder: return "Placeholder";
        case Kind::Range: return aggregate_->className.empty() ? "Range" : aggregate_->className;
        case Kind::Host: return hostType_ ? hostType_->name : "object";
        case Kind::Function: return "Function";
        case Kind::Error: return errorClass_ ? errorClass_ : "exception";
        case Kind::Vector: return "Vector";
        case Kind::Map: return "Map";
        case Kind::Pair: return aggregate_->className.empty() ? "Pair" : aggregate_->className;
        case Kind::Object: return aggregate_->className.empty() ? "Dynamic_Object" : aggregate_->className;
        default: return NumberType::of(kind_).name;
    }
}

}  // namespace script
