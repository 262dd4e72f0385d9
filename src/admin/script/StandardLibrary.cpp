#include "admin/script/StandardLibrary.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "admin/script/Aggregate.h"
#include "admin/script/Arithmetic.h"
#include "admin/script/FunctionSet.h"
#include "admin/script/Interpreter.h"

namespace script {
namespace {
using Arguments = std::vector<Value>;
using Body = std::function<Value(Arguments&)>;
using Kind = Value::Kind;

constexpr uint64_t kNotFound = UINT64_MAX;  // what the find functions return when nothing is found

void add(Interpreter& in, const std::string& name, size_t arity, Body body) {
    auto native = std::make_shared<NativeFunction>();
    native->parameters.assign(arity, NativeParameter{});
    native->invoke = std::move(body);
    in.addNative(name, std::move(native));
}

[[noreturn]] void refuse(const std::string& what, const Value& value) {
    throw std::invalid_argument("needs " + what + ", not " + Arithmetic::withArticle(value.typeName()));
}

const std::string& textArgument(const Value& value) {
    if (value.kind() != Kind::String) refuse("a string", value);
    return value.text();
}

Aggregate& vectorArgument(const Value& value) {
    if (value.kind() != Kind::Vector) refuse("a Vector", value);
    return *value.aggregate();
}

Aggregate& mapArgument(const Value& value) {
    if (value.kind() != Kind::Map) refuse("a Map", value);
    return *value.aggregate();
}

uint64_t countArgument(const Value& value) {
    if (value.kind() == Kind::Int && value.asInt() >= 0) return uint64_t(value.asInt());
    if (value.kind() == Kind::SizeT) return value.asSizeT();
    refuse("a count (an integer of 0 or more)", value);
}

int32_t intOf(double value) {
    if (!(value >= double(INT32_MIN) && value <= double(INT32_MAX))) throw std::out_of_range("value out of range");
    return int32_t(value);
}

int32_t intOfText(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    const bool negative = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    if (i == s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) {
        throw std::invalid_argument("not a number: \"" + s.substr(0, 40) + "\"");
    }
    int64_t n = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        n = n * 10 + (s[i] - '0');
        if (n > int64_t(INT32_MAX) + 1) throw std::out_of_range("value out of range");
    }
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i != s.size()) throw std::invalid_argument("not a number: \"" + s.substr(0, 40) + "\"");
    if (negative) n = -n;
    if (n > INT32_MAX) throw std::out_of_range("value out of range");
    return int32_t(n);
}

Value toInt(const Value& v) {
    switch (v.kind()) {
        case Kind::Int: return v;
        case Kind::Bool: return Value::ofInt(v.asBool() ? 1 : 0);
        case Kind::Char: return Value::ofInt(v.asChar());
        case Kind::Double: return Value::ofInt(intOf(v.asDouble()));
        case Kind::SizeT:
            if (v.asSizeT() > uint64_t(INT32_MAX)) throw std::out_of_range("value out of range");
            return Value::ofInt(int32_t(v.asSizeT()));
        case Kind::String: return Value::ofInt(intOfText(v.text()));
        default: throw std::invalid_argument("cannot convert " + Arithmetic::withArticle(v.typeName()));
    }
}

Value toDouble(const Value& v) {
    switch (v.kind()) {
        case Kind::Double: return v;
        case Kind::Int: return Value::ofDouble(v.asInt());
        case Kind::Char: return Value::ofDouble(v.asChar());
        case Kind::SizeT: return Value::ofDouble(double(v.asSizeT()));
        case Kind::String: {
            const std::string& s = v.text();
            char* end = nullptr;
            const double d = std::strtod(s.c_str(), &end);
            while (end && *end && std::isspace(static_cast<unsigned char>(*end))) ++end;
            if (s.empty() || !end || *end != '\0' || end == s.c_str()) {
                throw std::invalid_argument("not a number: \"" + s.substr(0, 40) + "\"");
            }
            return Value::ofDouble(d);
        }
        default: throw std::invalid_argument("cannot convert " + Arithmetic::withArticle(v.typeName()));
    }
}

Value sizeOf(uint64_t n) { return Value::ofSizeT(n); }

// The text a find function looks for: a string or one character.
std::string needleOf(const Value& v) {
    if (v.kind() == Kind::Char) return std::string(1, v.asChar());
    return textArgument(v);
}

size_t startOf(const Arguments& a, size_t defaultStart) {
    if (a.size() < 3) return defaultStart;
    const uint64_t start = countArgument(a[2]);
    return start > uint64_t(SIZE_MAX) ? SIZE_MAX : size_t(start);
}

using Finder = size_t (*)(const std::string&, const std::string&, size_t);

// Adds a find function in its two forms: (text, needle) and (text, needle, start).
void addFinder(Interpreter& in, const std::string& name, Finder finder, bool fromEnd) {
    for (size_t arity : {size_t(2), size_t(3)}) {
        add(in, name, arity, [&in, finder, fromEnd](Arguments& a) {
            const std::string& text = textArgument(a[0]);
            const std::string needle = needleOf(a[1]);
            in.chargeSteps((text.size() + needle.size()) / 32);
            const size_t found = finder(text, needle, startOf(a, fromEnd ? std::string::npos : 0));
            return sizeOf(found == std::string::npos ? kNotFound : found);
        });
    }
}

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The items of a Vector, or the entries of a Map as Pairs, for the functional helpers.
std::vector<Value> itemsOf(Interpreter& in, const Value& container) {
    if (container.kind() == Kind::Vector) return container.aggregate()->items;
    if (container.kind() == Kind::Map) {
        std::vector<Value> pairs;
        in.needRoom(container.aggregate()->entries.size() * 2 * sizeof(Value));
        for (const auto& entry : container.aggregate()->entries) {
            Value pair = in.makeAggregate(Kind::Pair);
            pair.aggregate()->items[0] = in.makeString(entry.first);
            pair.aggregate()->items[1] = entry.second;
            pairs.push_back(std::move(pair));
        }
        return pairs;
    }
    refuse("a Vector or a Map", container);
}

// A new Vector holding `items` (each stored as a container stores it).
Value vectorOf(Interpreter& in, std::vector<Value> items) {
    in.needRoom(items.size() * sizeof(Value));
    in.chargeSteps(items.size() / 8);
    Value vector = in.makeAggregate(Kind::Vector);
    vector.aggregate()->items = std::move(items);
    in.changed(vector);
    return vector;
}

bool truth(const Value& v, const char* name) {
    if (v.kind() != Kind::Bool) throw std::invalid_argument(std::string("the function given to ") + name + " must return a bool");
    return v.asBool();
}

Value numberFold(Interpreter& in, const Value& container, double start, const char* op) {
    Value total = Value::ofDouble(start);
    for (const Value& item : itemsOf(in, container)) {
        in.chargeSteps(1);
        total = Arithmetic::binary(op, total, item);
    }
    return total;
}
}  // namespace

void StandardLibrary::install(Interpreter& in) {
    conversions(in);
    strings(in);
    containers(in);
    functional(in);
    general(in);
}

void StandardLibrary::conversions(Interpreter& in) {
    auto toString = [&in](Arguments& a) { return a[0].kind() == Kind::String ? a[0] : in.makeString(in.textOf(a[0])); };
    add(in, "to_string", 1, toString);
    add(in, "string", 1, toString);
    add(in, "to_int", 1, [](Arguments& a) { return toInt(a[0]); });
    add(in, "int", 1, [](Arguments& a) { return toInt(a[0]); });
    add(in, "to_double", 1, [](Arguments& a) { return toDouble(a[0]); });
    add(in, "double", 1, [](Arguments& a) { return toDouble(a[0]); });
    add(in, "to_char", 1, [](Arguments& a) { return Value::ofChar(char(toInt(a[0]).asInt())); });
    add(in, "char", 1, [](Arguments& a) { return Value::ofChar(char(toInt(a[0]).asInt())); });
    add(in, "size_t", 1, [](Arguments& a) {
        const Value v = a[0].kind() == Kind::SizeT ? a[0] : toInt(a[0]);
        if (v.kind() == Kind::Int && v.asInt() < 0) throw std::out_of_range("value out of range");
        return v.kind() == Kind::SizeT ? v : Value::ofSizeT(uint64_t(v.asInt()));
    });
    add(in, "to_bool", 1, [](Arguments& a) {
        if (a[0].kind() == Kind::Bool) return a[0];
        if (a[0].kind() == Kind::String && (a[0].text() == "true" || a[0].text() == "false")) {
            return Value::ofBool(a[0].text() == "true");
        }
        throw std::invalid_argument("cannot convert " + Arithmetic::withArticle(a[0].typeName()));
    });
}

void StandardLibrary::strings(Interpreter& in) {
    add(in, "substr", 3, [&in](Arguments& a) {
        const std::string& s = textArgument(a[0]);
        const uint64_t position = countArgument(a[1]);
        if (position > s.size()) throw std::out_of_range("position " + std::to_string(position) + " past the end");
        return in.makeString(s.substr(size_t(position), size_t(std::min<uint64_t>(countArgument(a[2]), s.size()))));
    });
    add(in, "substr", 2, [&in](Arguments& a) {
        const std::string& s = textArgument(a[0]);
        const uint64_t position = countArgument(a[1]);
        if (position > s.size()) throw std::out_of_range("position " + std::to_string(position) + " past the end");
        return in.makeString(s.substr(size_t(position)));
    });
    addFinder(in, "find", [](const std::string& t, const std::string& n, size_t p) { return t.find(n, p); }, false);
    addFinder(in, "rfind", [](const std::string& t, const std::string& n, size_t p) { return t.rfind(n, p); }, true);
    addFinder(in, "find_first_of", [](const std::string& t, const std::string& n, size_t p) { return t.find_first_of(n, p); }, false);
    addFinder(in, "find_last_of", [](const std::string& t, const std::string& n, size_t p) { return t.find_last_of(n, p); }, true);
    addFinder(in, "find_first_not_of", [](const std::string& t, const std::string& n, size_t p) { return t.find_first_not_of(n, p); }, false);
    addFinder(in, "find_last_not_of", [](const std::string& t, const std::string& n, size_t p) { return t.find_last_not_of(n, p); }, true);
    auto trimmer = [&in](bool front, bool back) {
        return [&in, front, back](Arguments& a) {
            const std::string& s = textArgument(a[0]);
            size_t begin = 0;
            size_t end = s.size();
            while (front && begin < end && isSpace(s[begin])) ++begin;
            while (back && end > begin && isSpace(s[end - 1])) --end;
            return in.makeString(s.substr(begin, end - begin));
        };
    };
    add(in, "trim", 1, trimmer(true, true));
    add(in, "trim_start", 1, trimmer(true, false));
    add(in, "trim_end", 1, trimmer(false, true));
    add(in, "c_str", 1, [](Arguments& a) { textArgument(a[0]); return a[0]; });
    auto caser = [&in](int (*change)(int)) {
        return [&in, change](Arguments& a) {
            std::string s = textArgument(a[0]);
            for (char& c : s) c = char(change(static_cast<unsigned char>(c)));
            return in.makeString(std::move(s));
        };
    };
    add(in, "to_upper", 1, caser(::toupper));
    add(in, "to_lower", 1, caser(::tolower));
}

void StandardLibrary::containers(Interpreter& in) {
    auto sizeFunction = [](Arguments& a) {
        if (a[0].kind() == Kind::String) return sizeOf(a[0].text().size());
        if (a[0].kind() == Kind::Vector) return sizeOf(a[0].aggregate()->items.size());
        if (a[0].kind() == Kind::Map) return sizeOf(a[0].aggregate()->entries.size());
        refuse("a string, a Vector or a Map", a[0]);
    };
    add(in, "size", 1, sizeFunction);
    add(in, "length", 1, sizeFunction);
    add(in, "empty", 1, [sizeFunction](Arguments& a) { return Value::ofBool(sizeFunction(a).asSizeT() == 0); });
    add(in, "Vector", 0, [&in](Arguments&) { return in.makeAggregate(Kind::Vector); });
    add(in, "Map", 0, [&in](Arguments&) { return in.makeAggregate(Kind::Map); });
    add(in, "Pair", 2, [&in](Arguments& a) {
        Value pair = in.makeAggregate(Kind::Pair);
        pair.aggregate()->items[0] = in.stored(a[0]);
        pair.aggregate()->items[1] = in.stored(a[1]);
        return pair;
    });
    add(in, "first", 1, [](Arguments& a) {
        if (a[0].kind() != Kind::Pair) refuse("a Pair", a[0]);
        return a[0].aggregate()->items[0];
    });
    add(in, "second", 1, [](Arguments& a) {
        if (a[0].kind() != Kind::Pair) refuse("a Pair", a[0]);
        return a[0].aggregate()->items[1];
    });
    add(in, "push_back", 2, [&in](Arguments& a) {
        in.needRoom(vectorArgument(a[0]).growthBytes());
        vectorArgument(a[0]).items.push_back(in.stored(a[1]));
        in.changed(a[0]);
        return Value();
    });
    add(in, "push_front", 2, [&in](Arguments& a) {
        Aggregate& v = vectorArgument(a[0]);
        in.chargeSteps(v.items.size() / 8);
        in.needRoom(v.growthBytes());
        v.items.insert(v.items.begin(), in.stored(a[1]));
        in.changed(a[0]);
        return Value();
    });
    add(in, "pop_back", 1, [&in](Arguments& a) {
        Aggregate& v = vectorArgument(a[0]);
        if (v.items.empty()) throw std::out_of_range("the Vector is empty");
        v.items.pop_back();
        in.changed(a[0]);
        return Value();
    });
    add(in, "pop_front", 1, [&in](Arguments& a) {
        Aggregate& v = vectorArgument(a[0]);
        if (v.items.empty()) throw std::out_of_range("the Vector is empty");
        in.chargeSteps(v.items.size() / 8);
        v.items.erase(v.items.begin());
        in.changed(a[0]);
        return Value();
    });
    auto end = [](bool front) {
        return [front](Arguments& a) {
            if (a[0].kind() == Kind::String) {
                if (a[0].text().empty()) throw std::out_of_range("the string is empty");
                return Value::ofChar(front ? a[0].text().front() : a[0].text().back());
            }
            Aggregate& v = vectorArgument(a[0]);
            if (v.items.empty()) throw std::out_of_range("the Vector is empty");
            return front ? v.items.front() : v.items.back();
        };
    };
    add(in, "front", 1, end(true));
    add(in, "back", 1, end(false));
    add(in, "insert_at", 3, [&in](Arguments& a) {
        Aggregate& v = vectorArgument(a[0]);
        const uint64_t at = countArgument(a[1]);
        if (at > v.items.size()) throw std::out_of_range("position " + std::to_string(at) + " past the end");
        in.chargeSteps(v.items.size() / 8);
        in.needRoom(v.growthBytes());
        v.items.insert(v.items.begin() + long(at), in.stored(a[2]));
        in.changed(a[0]);
        return Value();
    });
    add(in, "erase_at", 2, [&in](Arguments& a) {
        Aggregate& v = vectorArgument(a[0]);
        const uint64_t at = countArgument(a[1]);
        if (at >= v.items.size()) throw std::out_of_range("position " + std::to_string(at) + " past the end");
        in.chargeSteps(v.items.size() / 8);
        v.items.erase(v.items.begin() + long(at));
        in.changed(a[0]);
        return Value();
    });
    add(in, "clear", 1, [&in](Arguments& a) {
        if (a[0].kind() != Kind::Map) vectorArgument(a[0]);
        a[0].aggregate()->clear();
        in.changed(a[0]);
        return Value();
    });
    add(in, "at", 2, [](Arguments& a) {
        if (a[0].kind() == Kind::Map) {
            auto found = a[0].aggregate()->entries.find(textArgument(a[1]));
            if (found == a[0].aggregate()->entries.end()) throw std::out_of_range("no key \"" + a[1].text().substr(0, 80) + "\"");
            return found->second;
        }
        Aggregate& v = vectorArgument(a[0]);
        const uint64_t at = countArgument(a[1]);
        if (at >= v.items.size()) throw std::out_of_range("index " + std::to_string(at) + " out of range");
        return v.items[size_t(at)];
    });
    add(in, "count", 2, [](Arguments& a) { return sizeOf(mapArgument(a[0]).entries.count(textArgument(a[1]))); });
    add(in, "erase", 2, [&in](Arguments& a) {
        const size_t gone = mapArgument(a[0]).erase(textArgument(a[1]));
        in.changed(a[0]);
        return sizeOf(gone);
    });
    add(in, "contains", 2, [&in](Arguments& a) {
        if (a[0].kind() == Kind::Map) return Value::ofBool(a[0].aggregate()->entries.count(textArgument(a[1])) != 0);
        if (a[0].kind() == Kind::String) return Value::ofBool(a[0].text().find(needleOf(a[1])) != std::string::npos);
        const Aggregate& v = vectorArgument(a[0]);
        in.chargeSteps(v.items.size() / 4);
        return Value::ofBool(std::any_of(v.items.begin(), v.items.end(),
                                         [&](const Value& item) { return Arithmetic::equal(item, a[1]); }));
    });
    add(in, "keys", 1, [&in](Arguments& a) {
        std::vector<Value> keys;
        in.needRoom(mapArgument(a[0]).entries.size() * sizeof(Value));
        for (const auto& entry : a[0].aggregate()->entries) keys.push_back(in.makeString(entry.first));
        return vectorOf(in, std::move(keys));
    });
    add(in, "values", 1, [&in](Arguments& a) {
        std::vector<Value> values;
        in.needRoom(mapArgument(a[0]).entries.size() * sizeof(Value));
        for (const auto& entry : a[0].aggregate()->entries) values.push_back(entry.second);
        return vectorOf(in, std::move(values));
    });
}

void StandardLibrary::functional(Interpreter& in) {
    add(in, "for_each", 2, [&in](Arguments& a) {
        for (const Value& item : itemsOf(in, a[0])) in.callValue(a[1], {item});
        return Value();
    });
    add(in, "map", 2, [&in](Arguments& a) {
        std::vector<Value> results;
        for (const Value& item : itemsOf(in, a[0])) results.push_back(in.stored(in.callValue(a[1], {item})));
        return vectorOf(in, std::move(results));
    });
    add(in, "filter", 2, [&in](Arguments& a) {
        std::vector<Value> kept;
        for (const Value& item : itemsOf(in, a[0])) {
            if (truth(in.callValue(a[1], {item}), "filter")) kept.push_back(item);
        }
        return vectorOf(in, std::move(kept));
    });
    add(in, "foldl", 3, [&in](Arguments& a) {
        Value total = a[2];
        for (const Value& item : itemsOf(in, a[0])) total = in.callValue(a[1], {total, item});
        return total;
    });
    add(in, "sum", 1, [&in](Arguments& a) { return numberFold(in, a[0], 0.0, "+"); });
    add(in, "product", 1, [&in](Arguments& a) { return numberFold(in, a[0], 1.0, "*"); });
    add(in, "take", 2, [&in](Arguments& a) {
        std::vector<Value> items = itemsOf(in, a[0]);
        items.resize(std::min<uint64_t>(countArgument(a[1]), items.size()));
        return vectorOf(in, std::move(items));
    });
    add(in, "drop", 2, [&in](Arguments& a) {
        std::vector<Value> items = itemsOf(in, a[0]);
        items.erase(items.begin(), items.begin() + long(std::min<uint64_t>(countArgument(a[1]), items.size())));
        return vectorOf(in, std::move(items));
    });
    add(in, "take_while", 2, [&in](Arguments& a) {
        std::vector<Value> items = itemsOf(in, a[0]);
        size_t n = 0;
        while (n < items.size() && truth(in.callValue(a[1], {items[n]}), "take_while")) ++n;
        items.resize(n);
        return vectorOf(in, std::move(items));
    });
    add(in, "drop_while", 2, [&in](Arguments& a) {
        std::vector<Value> items = itemsOf(in, a[0]);
        size_t n = 0;
        while (n < items.size() && truth(in.callValue(a[1], {items[n]}), "drop_while")) ++n;
        items.erase(items.begin(), items.begin() + long(n));
        return vectorOf(in, std::move(items));
    });
    add(in, "reverse", 1, [&in](Arguments& a) {
        std::vector<Value> items = itemsOf(in, a[0]);
        std::reverse(items.begin(), items.end());
        return vectorOf(in, std::move(items));
    });
    add(in, "concat", 2, [&in](Arguments& a) {
        if (a[0].kind() == Kind::String && a[1].kind() == Kind::String) {
            in.needRoom(a[0].text().size() + a[1].text().size());
            return in.makeString(a[0].text() + a[1].text());
        }
        std::vector<Value> items = itemsOf(in, a[0]);
        const std::vector<Value> more = itemsOf(in, a[1]);
        in.needRoom((items.size() + more.size()) * sizeof(Value));
        items.insert(items.end(), more.begin(), more.end());
        return vectorOf(in, std::move(items));
    });
    add(in, "join", 2, [&in](Arguments& a) {
        const std::string& separator = textArgument(a[1]);
        std::string text;
        bool first = true;
        for (const Value& item : itemsOf(in, a[0])) {
            const std::string part = item.kind() == Kind::String ? item.text() : in.textOf(item);
            if (text.size() + separator.size() + part.size() > in.limits().maxStringBytes) {
                throw std::length_error("string longer than the limit of " + std::to_string(in.limits().maxStringBytes) + " bytes");
            }
            in.needRoom(text.size() + separator.size() + part.size());
            if (!first) text += separator;
            text += part;
            first = false;
        }
        return in.makeString(std::move(text));
    });
    auto collate = [&in](const Value& x, const Value& y) { return vectorOf(in, {in.stored(x), in.stored(y)}); };
    add(in, "collate", 2, [collate](Arguments& a) { return collate(a[0], a[1]); });
    add(in, "zip", 2, [&in, collate](Arguments& a) {
        const std::vector<Value> x = itemsOf(in, a[0]);
        const std::vector<Value> y = itemsOf(in, a[1]);
        std::vector<Value> pairs;
        for (size_t i = 0; i < std::min(x.size(), y.size()); ++i) pairs.push_back(collate(x[i], y[i]));
        return vectorOf(in, std::move(pairs));
    });
    add(in, "zip_with", 3, [&in](Arguments& a) {
        const std::vector<Value> x = itemsOf(in, a[1]);
        const std::vector<Value> y = itemsOf(in, a[2]);
        std::vector<Value> results;
        for (size_t i = 0; i < std::min(x.size(), y.size()); ++i) results.push_back(in.stored(in.callValue(a[0], {x[i], y[i]})));
        return vectorOf(in, std::move(results));
    });
    add(in, "generate_range", 2, [&in](Arguments& a) {
        const Value first = toInt(a[0]);
        const Value last = toInt(a[1]);
        std::vector<Value> items;
        if (last.asInt() >= first.asInt()) {
            const uint64_t count = uint64_t(int64_t(last.asInt()) - first.asInt()) + 1;
            in.needRoom(count * sizeof(Value));
            in.chargeSteps(count / 8);
            items.reserve(count);
            for (int64_t n = first.asInt(); n <= last.asInt(); ++n) items.push_back(Value::ofInt(int32_t(n)));
        }
        return vectorOf(in, std::move(items));
    });
    add(in, "call", 2, [&in](Arguments& a) { return in.callValue(a[0], vectorArgument(a[1]).items); });
}

void StandardLibrary::general(Interpreter& in) {
    // Text past the output room would be refused anyway: it is not made.
    auto writer = [&in](bool endLine) {
        return [&in, endLine](Arguments& a) {
            const size_t room = size_t(std::min<uint64_t>(in.outputRoom(), SIZE_MAX - 1)) + 1;
            in.write(a[0].kind() == Kind::String ? a[0].text() : in.textOf(a[0], room), endLine);
            return Value();
        };
    };
    add(in, "print", 1, writer(true));
    add(in, "puts", 1, writer(false));
    add(in, "type_name", 1, [&in](Arguments& a) { return in.makeString(a[0].typeName()); });
    add(in, "is_type", 2, [&in](Arguments& a) { return Value::ofBool(in.hasType(a[0], textArgument(a[1]))); });
    add(in, "is_var_null", 1, [](Arguments& a) { return Value::ofBool(a[0].isNull()); });
    add(in, "what", 1, [&in](Arguments& a) {
        if (a[0].kind() == Kind::Error || a[0].kind() == Kind::String) return in.makeString(a[0].text());
        refuse("a caught error", a[0]);
    });
    add(in, "eval", 1, [&in](Arguments& a) { return in.evalNested(textArgument(a[0])); });
    add(in, "clone", 1, [&in](Arguments& a) {
        if (a[0].kind() != Kind::Object) return in.stored(a[0]);
        Value copy = in.makeAggregate(Kind::Object);
        copy.aggregate()->className = a[0].aggregate()->className;
        for (const auto& entry : a[0].aggregate()->entries) copy.aggregate()->entry(entry.first) = entry.second;
        in.changed(copy);
        return copy;
    });
    auto pick = [](bool larger) {
        return [larger](Arguments& a) {
            const bool less = Arithmetic::binary("<", a[0], a[1]).asBool();
            return (less == larger) ? a[1] : a[0];
        };
    };
    add(in, "max", 2, pick(true));
    add(in, "min", 2, pick(false));
    add(in, "even", 1, [](Arguments& a) { return Value::ofBool(Arithmetic::binary("%", toInt(a[0]), Value::ofInt(2)).asInt() == 0); });
    add(in, "odd", 1, [](Arguments& a) { return Value::ofBool(Arithmetic::binary("%", toInt(a[0]), Value::ofInt(2)).asInt() != 0); });
    add(in, "abs", 1, [](Arguments& a) {
        if (a[0].kind() == Kind::Double) return Value::ofDouble(std::fabs(a[0].asDouble()));
        const Value v = toInt(a[0]);
        return Value::ofInt(v.asInt() < 0 ? int32_t(0u - uint32_t(v.asInt())) : v.asInt());
    });
}

}  // namespace script
