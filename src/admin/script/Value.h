// Value: one script value: null, an int (32-bit), a double, a bool, a char, a byte string, a size_t
// (unsigned 64-bit), a typed host pointer (which may be null), a function, a caught error, or an
// aggregate: a Vector, a Map (string keys), a Pair or an object of a script class.
// Strings, functions and errors are shared and immutable, so copying a Value is cheap. Aggregates are
// shared and mutable: copying the Value shares them (as arguments do); clone() copies them (as `var`
// and `=` do). Not thread-safe; the engine's thread only.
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
    enum class Kind { Null, Int, Double, Bool, Char, String, SizeT, Host, Function, Error, Vector, Map, Pair, Object };

    Value() = default;
    static Value ofInt(int32_t v);
    static Value ofDouble(double v);
    static Value ofBool(bool v);
    static Value ofChar(char v);
    static Value ofString(std::string v);
    static Value ofSizeT(uint64_t v);
    // A pointer of the given host type (not owned; null allowed).
    static Value ofHost(const HostType* type, void* pointer);
    static Value ofFunction(std::shared_ptr<const FunctionSet> functions);
    // A caught error, whose what() is `message`.
    static Value ofError(std::string message);
    // An aggregate of `kind` (Vector, Map, Pair or Object), sharing `aggregate`.
    static Value ofAggregate(Kind kind, std::shared_ptr<Aggregate> aggregate);

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::Null || (kind_ == Kind::Host && !pointer_); }
    bool isNumber() const {
        return kind_ == Kind::Int || kind_ == Kind::Double || kind_ == Kind::SizeT || kind_ == Kind::Char;
    }
    bool isAggregate() const { return aggregate_ != nullptr; }

    int32_t asInt() const { return int32_t(number_); }
    bool asBool() const { return number_ != 0; }
    char asChar() const { return char(number_); }
    uint64_t asSizeT() const { return number_; }
    double asDouble() const { return real_; }
    // The bytes of a String, or the message of an Error; empty for other kinds.
    const std::string& text() const;
    const HostType* hostType() const { return hostType_; }
    void* hostPointer() const { return pointer_; }
    const std::shared_ptr<const FunctionSet>& functions() const { return functions_; }
    // A Vector, Map, Pair or Object's contents (null for other kinds); mutable through any copy.
    Aggregate* aggregate() const { return aggregate_.get(); }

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
            if (live) live->remove(text.capacity());
        }
        StringData(const StringData&) = delete;
        StringData& operator=(const StringData&) = delete;
        std::string text;
        mutable std::shared_ptr<LiveBytes> live;
    };

    Kind kind_ = Kind::Null;
    uint64_t number_ = 0;
    double real_ = 0;
    std::shared_ptr<const StringData> text_;
    const HostType* hostType_ = nullptr;
    void* pointer_ = nullptr;
    std::shared_ptr<const FunctionSet> functions_;
    std::shared_ptr<Aggregate> aggregate_;
};

}  // namespace script
