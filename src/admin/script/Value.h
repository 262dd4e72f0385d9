// Value: one script value: null, a number of one of the language's numeric types (int, unsigned_int,
// long, unsigned_long, long_long, unsigned_long_long, size_t, char, int8_t ... uint16_t, float, double;
// see NumberType), a bool, a byte string, a typed host pointer (which may be null), a function, a caught
// error (with its class: "runtime_error", "eval_error", ...), a type (what type() and get_type_info()
// give), the placeholder `_` of bind(), or an aggregate: a Vector, a Map (string keys), a Pair, a Range
// or an object of a script class.
// Strings, functions and errors are shared, so copying a Value is cheap; a string is changed in place
// only through the one Value that holds it (mutableText()), so no other holder sees the change.
// Aggregates are shared and mutable: copying the Value shares them (as arguments do); stored copies them
// (as `var` and `=` do). Not thread-safe; the engine's thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "admin/script/HostType.h"
#include "admin/script/LiveBytes.h"

namespace script {

class FunctionSet;
struct Aggregate;

class Value {
public:
    enum class Kind : uint8_t {
        Null, Int, UnsignedInt, Long, UnsignedLong, LongLong, UnsignedLongLong, SizeT, Char, Int8, UInt8, Int16,
        UInt16, Float, Double, Bool, String, Host, Function, Error, TypeInfo, Placeholder, Vector, Map, Pair,
        Object, Range
    };

    Value() = default;
    static Value ofInt(int32_t v) {
        Value value;
        value.kind_ = Kind::Int;
        value.number_ = uint64_t(int64_t(v));
        return value;
    }
    static Value ofDouble(double v) {
        Value value;
        value.kind_ = Kind::Double;
        value.real_ = v;
        return value;
    }
    static Value ofBool(bool v) {
        Value value;
        value.kind_ = Kind::Bool;
        value.number_ = v ? 1 : 0;
        return value;
    }
    static Value ofChar(char v) {
        Value value;
        value.kind_ = Kind::Char;
        value.number_ = uint64_t(int64_t(v));
        return value;
    }
    static Value ofString(std::string v);
    static Value ofSizeT(uint64_t v) {
        Value value;
        value.kind_ = Kind::SizeT;
        value.number_ = v;
        return value;
    }
    // A number of an integral kind from its 64 bits (already cut and sign-extended; see NumberType).
    static Value ofNumber(Kind kind, uint64_t bits) {
        Value value;
        value.kind_ = kind;
        value.number_ = bits;
        return value;
    }
    // A number of a floating kind (Float or Double).
    static Value ofReal(Kind kind, double v) {
        Value value;
        value.kind_ = kind;
        value.real_ = v;
        return value;
    }
    // A type, by its script name.
    static Value ofType(std::string name);
    // The placeholder `_` of bind().
    static Value placeholder();
    // A pointer of the given host type (not owned; null allowed).
    static Value ofHost(const HostType* type, void* pointer);
    static Value ofFunction(std::shared_ptr<const FunctionSet> functions);
    // A caught error, whose what() is `message`, of the class `errorClass` (a static text).
    static Value ofError(std::string message, const char* errorClass = "eval_error");
    // An aggregate of `kind` (Vector, Map, Pair or Object), sharing `aggregate`.
    static Value ofAggregate(Kind kind, std::shared_ptr<Aggregate> aggregate);

    Kind kind() const { return kind_; }
    // Makes an int hold `v` (it must be an int: nothing else it holds needs letting go).
    void setInt(int32_t v) { number_ = uint64_t(int64_t(v)); }
    bool isNull() const { return kind_ == Kind::Null || (kind_ == Kind::Host && !pointer_); }
    bool isNumber() const { return kind_ >= Kind::Int && kind_ <= Kind::Double; }
    bool isIntegral() const { return kind_ >= Kind::Int && kind_ <= Kind::UInt16; }
    bool isAggregate() const { return kind_ >= Kind::Vector && payload_; }
    // Whether this Value is the only holder of its aggregate (a new one nothing else refers to yet).
    bool holdsAlone() const { return isAggregate() && payload_.use_count() == 1; }

    int32_t asInt() const { return int32_t(number_); }
    bool asBool() const { return number_ != 0; }
    char asChar() const { return char(number_); }
    uint64_t asSizeT() const { return number_; }  // any integral kind (and a bool or a char): its 64 bits
    double asDouble() const { return real_; }  // Double and Float only
    // The bytes of a String, the message of an Error or the name of a TypeInfo; empty for other kinds.
    const std::string& text() const;
    // An Error's class ("runtime_error", "eval_error", ...); empty for other kinds.
    const char* errorClass() const { return kind_ == Kind::Error && errorClass_ ? errorClass_ : ""; }
    // The bytes of a String that no other Value shares, to change in place (then call recount()); null
    // when the string is shared or this is not a String.
    std::string* mutableText();
    // After a change through mutableText(): counts the string's new capacity in its counter.
    void recount();
    const HostType* hostType() const { return kind_ == Kind::Host ? hostType_ : nullptr; }
    void* hostPointer() const { return kind_ == Kind::Host ? pointer_ : nullptr; }
    // A Function's overloads (null for other kinds), and the same shared.
    const FunctionSet* functions() const { return kind_ == Kind::Function ? static_cast<const FunctionSet*>(payload_.get()) : nullptr; }
    std::shared_ptr<const FunctionSet> sharedFunctions() const {
        return kind_ == Kind::Function ? std::shared_ptr<const FunctionSet>(payload_, functions()) : nullptr;
    }
    // A Vector, Map, Pair or Object's contents (null for other kinds); mutable through any copy.
    Aggregate* aggregate() const { return kind_ >= Kind::Vector ? static_cast<Aggregate*>(payload_.get()) : nullptr; }

    // The script's name of this value's type ("int", "string", "Vector", a class's or host type's name).
    std::string typeName() const;

    // Counts the bytes of this value's string in `live` while the string lives (once; a string already
    // counted stays with its counter).
    void chargeTo(const std::shared_ptr<LiveBytes>& live) const;

private:
    // A string's bytes and the counter they are charged to (none until charged).
    struct StringData {
        explicit StringData(std::string t) : text(std::move(t)) {}
        ~StringData() {
            if (live) live->remove(charged);
        }
        StringData(const StringData&) = delete;
        StringData& operator=(const StringData&) = delete;
        std::string text;
        std::shared_ptr<LiveBytes> live;
        size_t charged = 0;
    };

    StringData* textData() const {
        return kind_ == Kind::String || kind_ == Kind::Error || kind_ == Kind::TypeInfo ? static_cast<StringData*>(payload_.get()) : nullptr;
    }

    // 40 bytes: the kind, the number (or the real, or the host pointer), the error's class (or the host
    // type), and the shared payload of a string, error or type name (StringData), a function (FunctionSet)
    // or an aggregate (Aggregate).
    Kind kind_ = Kind::Null;
    union {
        uint64_t number_ = 0;
        double real_;
        void* pointer_;
    };
    union {
        const char* errorClass_ = nullptr;
        const HostType* hostType_;
    };
    std::shared_ptr<void> payload_;
};

}  // namespace script
