#include "admin/script/JsonText.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <utility>
#include <vector>

#include "admin/script/Aggregate.h"
#include "admin/script/BuiltInTypes.h"
#include "admin/script/Interpreter.h"

namespace script {
namespace {

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// The escapes both ways: a character and the letter after the backslash that stands for it.
const char kEscapes[][2] = {{'"', '"'}, {'\\', '\\'}, {'\b', 'b'}, {'\f', 'f'}, {'\n', 'n'}, {'\r', 'r'}, {'\t', 't'}};
char escapeOf(char c) {
    for (const auto& escape : kEscapes) {
        if (escape[0] == c) return escape[1];
    }
    return '\0';
}
char unescaped(char letter) {
    for (const auto& escape : kEscapes) {
        if (escape[1] == letter) return escape[0];
    }
    return '\0';
}

// What may follow a number in a list or an object.
bool endsNumber(char c) { return isSpace(c) || c == ',' || c == ']' || c == '}'; }

// The language's error texts, each cut at a NUL byte, as a C string's is.
[[noreturn]] void fail(const std::string& text) { throw builtin::LibraryError(std::string(text.c_str())); }
[[noreturn]] void failAt(const char* what, char found, const char* after = "'") { fail(what + std::string(1, found) + after); }

// A text's whole leading integer, as std::stol reads it ("1-2" is 1); no digits and overflow throw as
// it throws.
long leadingLong(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str()) throw builtin::LibraryError("stol", "exception");
    if (errno == ERANGE) throw builtin::LibraryError("stol", "out_of_range");
    return value;
}

double leadingDouble(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) throw builtin::LibraryError("stod", "exception");
    if (errno == ERANGE && std::fabs(value) > 1) throw builtin::LibraryError("stod", "out_of_range");
    return value;
}

class Reader {
public:
    Reader(Interpreter& in, const std::string& text) : in_(in), text_(text) {}

    Value next() {
        in_.chargeSteps(1);  // measures the stack too: nested lists and objects recurse
        skipSpace();
        const char c = at(pos_);
        switch (c) {
            case '[': return list();
            case '{': return object();
            case '"': return in_.makeString(string());
            case 't':
            case 'f': return boolean();
            case 'n': return null();
            default:
                if (isDigit(c) || c == '-') return number();
        }
        failAt("JSON ERROR: Parse: Unexpected starting character '", c);
    }

private:
    // The text's byte at `i`, and a NUL past its end (as the text's terminator reads).
    char at(size_t i) const { return i < text_.size() ? text_[i] : '\0'; }
    void skipSpace() {
        while (isSpace(at(pos_))) ++pos_;
    }

    Value list() {
        Value vector = in_.makeAggregate(Value::Kind::Vector);
        if (opensEmpty(']')) return vector;
        while (pos_ < text_.size()) {
            Value item = next();
            Aggregate& items = *vector.aggregate();
            in_.needRoom(items.growthBytes());
            items.items.push_back(std::move(item));
            in_.changed(vector);
            if (!another(']', "JSON ERROR: Array: Expected ',' or ']', found '")) break;
        }
        return vector;
    }

    Value object() {
        Value map = in_.makeAggregate(Value::Kind::Map);
        if (opensEmpty('}')) return map;
        while (pos_ < text_.size()) {
            const Value key = next();
            skipSpace();
            if (at(pos_) != ':') failAt("JSON ERROR: Object: Expected colon, found '", at(pos_), "'\n");
            ++pos_;
            skipSpace();
            Value value = next();
            // A key that is not a string is the empty one; a key given twice keeps its last value.
            const std::string name = key.kind() == Value::Kind::String ? key.text() : std::string();
            in_.needRoom(name.size() + 128);
            map.aggregate()->entry(name) = std::move(value);
            in_.changed(map);
            if (!another('}', "JSON ERROR: Object: Expected comma, found '")) break;
        }
        return map;
    }

    // Past an opening bracket: whether `close` follows it at once (then past that too).
    bool opensEmpty(char close) {
        ++pos_;
        skipSpace();
        if (at(pos_) != close) return false;
        ++pos_;
        return true;
    }

    // After an item of a list or an object: true past a ',' (another item follows, unless the text
    // ends), false past `close`; anything else is the error.
    bool another(char close, const char* error) {
        skipSpace();
        const char c = at(pos_);
        if (c != ',' && c != close) failAt(error, c, "'\n");
        ++pos_;
        return c == ',';
    }

    std::string string() {
        std::string value;
        for (;;) {
            ++pos_;
            if (pos_ >= text_.size()) fail("JSON ERROR: String: no closing '\"' before the text's end");
            const char c = text_[pos_];
            if (c == '"') break;
            if (c != '\\') {
                value += c;
                continue;
            }
            const char escaped = at(++pos_);
            if (escaped == '/') {
                value += '/';
                continue;
            }
            if (const char plain = unescaped(escaped)) {
                value += plain;
                continue;
            }
            if (escaped != 'u') {
                value += '\\';  // the escaped character itself goes
                continue;
            }
            // Kept as written: a backslash, a 'u' and four hexadecimal digits.
            value += "\\u";
            for (size_t i = 1; i <= 4; ++i) {
                const char digit = at(pos_ + i);
                if (!std::isxdigit(static_cast<unsigned char>(digit))) {
                    failAt("JSON ERROR: String: Expected hex character in unicode escape, found '", digit);
                }
                value += digit;
            }
            pos_ += 4;
        }
        ++pos_;
        in_.chargeBytes(value.size());
        return value;
    }

    Value number() {
        std::string digits;
        std::string exponent;
        char c = '\0';
        bool real = false;
        while (pos_ < text_.size()) {
            c = text_[pos_++];
            if (c == '-' || isDigit(c)) {
                digits += c;
            } else if (c == '.') {
                digits += c;
                real = true;
            } else {
                break;
            }
        }
        long power = 0;
        if (pos_ < text_.size() && (c == 'e' || c == 'E')) {
            c = text_[pos_++];
            if (c == '-') exponent += '-';
            else if (c != '+') --pos_;
            while (pos_ < text_.size()) {
                c = text_[pos_++];
                if (isDigit(c)) exponent += c;
                else if (!endsNumber(c)) failAt("JSON ERROR: Number: Expected a number for exponent, found '", c);
                else break;
            }
            power = leadingLong(exponent);
        } else if (pos_ < text_.size() && !endsNumber(c)) {
            failAt("JSON ERROR: Number: unexpected character '", c);
        }
        --pos_;
        in_.chargeBytes(digits.size() + exponent.size());
        if (real) return Value::ofDouble(leadingDouble(digits) * std::pow(10, double(power)));
        if (!exponent.empty()) return Value::ofDouble(double(leadingLong(digits)) * std::pow(10, double(power)));
        return Value::ofNumber(Value::Kind::Long, uint64_t(int64_t(leadingLong(digits))));
    }

    Value boolean() {
        if (text_.compare(pos_, 4, "true") == 0) {
            pos_ += 4;
            return Value::ofBool(true);
        }
        if (text_.compare(pos_, 5, "false") == 0) {
            pos_ += 5;
            return Value::ofBool(false);
        }
        fail("JSON ERROR: Bool: Expected 'true' or 'false', found '" + text_.substr(pos_, 5) + "'");
    }

    Value null() {
        if (text_.compare(pos_, 4, "null") != 0) fail("JSON ERROR: Null: Expected 'null', found '" + text_.substr(pos_, 4) + "'");
        pos_ += 4;
        return Value();
    }

    Interpreter& in_;
    const std::string& text_;
    size_t pos_ = 0;
};

class Writer {
public:
    explicit Writer(Interpreter& in) : in_(in) {}

    void write(const Value& value, int depth) {
        in_.chargeSteps(1);  // measures the stack too: nested containers recurse
        switch (value.kind()) {
            case Value::Kind::Map: return entries(value, depth);
            case Value::Kind::Vector: return items(value, depth);
            case Value::Kind::Bool: return add(value.asBool() ? "true" : "false");
            case Value::Kind::String: return quoted(value.text());
            case Value::Kind::Object: return entries(value, depth);
            case Value::Kind::Float:
            case Value::Kind::Double: return add(std::to_string(value.asDouble()));
            default: break;
        }
        if (!value.isIntegral()) throw builtin::LibraryError("Unknown object type to convert to JSON");
        // An integer as a long: an unsigned one past its range wraps, as the conversion does.
        return add(std::to_string(int64_t(value.asSizeT())));
    }

    std::string& text() { return text_; }

private:
    void add(const std::string& piece) {
        if (text_.size() + piece.size() > in_.limits().maxStringBytes) {
            throw std::length_error("string longer than the limit of " + std::to_string(in_.limits().maxStringBytes) + " bytes");
        }
        in_.chargeBytes(piece.size());
        if (text_.size() + piece.size() > text_.capacity()) in_.needRoom(text_.size() + piece.size());
        text_ += piece;
    }

    void quoted(const std::string& raw) {
        std::string piece = "\"";
        for (char c : raw) {
            if (const char letter = escapeOf(c)) piece += {'\\', letter};
            else piece += c;
        }
        add(piece + "\"");
    }

    void items(const Value& vector, int depth) {
        const std::vector<Value>& items = vector.aggregate()->items;
        if (items.empty()) return add("null");
        add("[");
        for (size_t i = 0; i < items.size(); ++i) {
            if (i > 0) add(", ");
            write(items[i], depth + 1);
        }
        add("]");
    }

    // A Map's entries, or an object's attributes (those its class declares and nothing has set are not
    // there yet, as the language makes them when they are first set): one a line, indented by depth.
    void entries(const Value& holder, int depth) {
        const bool object = holder.kind() == Value::Kind::Object;
        std::vector<std::pair<const std::string*, const Value*>> shown;
        for (const auto& entry : holder.aggregate()->entries) {
            if (object && entry.second.kind() == Value::Kind::Null && in_.declaredAttribute(holder, entry.first)) continue;
            shown.emplace_back(&entry.first, &entry.second);
        }
        if (shown.empty()) return add("null");
        const std::string pad(size_t(depth) * 2, ' ');
        add("{\n");
        for (size_t i = 0; i < shown.size(); ++i) {
            if (i > 0) add(",\n");
            add(pad + "\"" + *shown[i].first + "\" : ");
            write(*shown[i].second, depth + 1);
        }
        add("\n" + pad.substr(2) + "}");
    }

    Interpreter& in_;
    std::string text_;
};

}  // namespace

Value JsonText::read(Interpreter& in, const std::string& text) {
    in.chargeBytes(text.size());
    return Reader(in, text).next();
}

std::string JsonText::write(Interpreter& in, const Value& value) {
    Writer writer(in);
    writer.write(value, 1);
    return std::move(writer.text());
}

}  // namespace script
