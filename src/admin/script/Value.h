// Value: one script value: null, a 32-bit int, a bool, a byte string, a size_t (unsigned 64-bit), a
// typed host pointer (which may be null), a function, or a caught error. Strings, functions and errors
// are shared and immutable, so copying a Value is cheap. Not thread-safe; the engine's thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "admin/script/HostType.h"
#include "admin/script/LiveBytes.h"

namespace script {

class FunctionSet;

class Value {
public:
    enum class Kind { Null, Int, Bool, String, SizeT, Host, Function, Error };

    Value() = default;
    static Value ofInt(int32_t v);
    static Value ofBool(bool v);
    static Value ofString(std::string v);
    static Value ofSizeT(uint64_t v);
    // A pointer of the given host type (not owned; null allowed).
    static Value ofHost(const HostType* type, void* pointer);
    static Value ofFunction(std::shared_ptr<const FunctionSet> functions);
    // A caught error, whose what() is `message`.
    static Value ofError(std::string message);

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::Null || (kind_ == Kind::Host && !pointer_); }

    int32_t asInt() const { return int32_t(number_); }
    bool asBool() const { return number_ != 0; }
    uint64_t asSizeT() const { return number_; }
    // The bytes of a String, or the message of an Error; empty for other kinds.
    const std::string& text() const;
    const HostType* hostType() const { return hostType_; }
    void* hostPointer() const { return pointer_; }
    const std::shared_ptr<const FunctionSet>& functions() const { return functions_; }

    // The script's name of this value's type ("int", "string", a host type's name, ...).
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
    std::shared_ptr<const StringData> text_;
    const HostType* hostType_ = nullptr;
    void* pointer_ = nullptr;
    std::shared_ptr<const FunctionSet> functions_;
};

}  // namespace script
