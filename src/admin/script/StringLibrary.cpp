/*
 * Registers the string functions of the script library on an interpreter as host functions:
 * substr, the find family, the trims, c_str and data, and the case changes. Each find function is
 * built by addFinder around a TextSearch whose meter charges the running evaluation a step per 64
 * bytes searched. The other functions charge the bytes they copy or scan before making their
 * result. Positions and counts come from the script as unsigned 64-bit values and are clamped to
 * what the text holds.
 */
#include "admin/script/StringLibrary.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "admin/script/ContainerItems.h"
#include "admin/script/Interpreter.h"
#include "admin/script/LibrarySupport.h"
#include "admin/script/TextSearch.h"

namespace script {
namespace {
using namespace library;

// A search result of npos is turned into this, so a script sees the same value whatever the width
// of size_t.
constexpr uint64_t kNotFound = UINT64_MAX;  // what the find functions return when nothing is found

// The text a find function looks for: a string or one character (kept in `one`).
std::string_view needleOf(const Value& v, char* one) {
    // A Char needle is copied into the caller's buffer, so the returned view is valid only while
    // `one` lives.
    if (v.kind() != Kind::Char) return textArgument(v);
    *one = v.asChar();
    return std::string_view(one, 1);
}

// The searches of the library, charging the running evaluation a step per 64 bytes they go through.
TextSearch searchFor(Interpreter& in) {
    // Integer division: a 1000-byte search is charged 15 steps, and one under 64 bytes is charged
    // none.
    return TextSearch([&in](size_t bytes) { in.chargeSteps(bytes / 64); });
}

// With no third argument, the forward searches start at 0 and the backward ones at npos, which
// TextSearch reduces to the last possible place.
size_t startOf(const Arguments& a, size_t defaultStart) {
    if (a.size() < 3) return defaultStart;
    const uint64_t start = positionOf(a[2]);
    // A start beyond SIZE_MAX becomes SIZE_MAX, which the searches treat as past the end rather
    // than letting it wrap.
    return start > uint64_t(SIZE_MAX) ? SIZE_MAX : size_t(start);
}

// std::isspace needs an unsigned char value, so a byte above 127 is cast first.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
// What ltrim, rtrim and trim take away, as the language's prelude does: spaces, tabs and line ends.
bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

using Finder = size_t (*)(const TextSearch&, std::string_view, std::string_view, size_t);

// Adds a find function in its two forms: (text, needle) and (text, needle, start). find() of a container
// other than a string is the prelude's: see ContainerItems::find.
void addFinder(Interpreter& in, const std::string& name, Finder finder, bool fromEnd) {
    const bool containers = name == "find";
    for (size_t arity : {size_t(2), size_t(3)}) {
        add(in, name, arity, [&in, finder, fromEnd, containers](Arguments& a) {
            // A non-string first argument, or a two-argument call whose needle is not a string (a
            // char included), is handed to ContainerItems::find.
            if (containers && (a[0].kind() != Kind::String || (a.size() == 2 && a[1].kind() != Kind::String))) return ContainerItems::find(in, a);
            const std::string& text = textArgument(a[0]);
            char one = 0;
            const std::string_view needle = needleOf(a[1], &one);
            const size_t found = finder(searchFor(in), text, needle, startOf(a, fromEnd ? std::string::npos : 0));
            // npos is mapped to kNotFound.
            return sizeOf(found == std::string::npos ? kNotFound : found);
        });
    }
}
}  // namespace

void StringLibrary::install(Interpreter& in) {
    add(in, "substr", 3, [&in](Arguments& a) {
        const std::string& s = textArgument(a[0]);
        const uint64_t position = countArgument(a[1]);
        // A position equal to the size is allowed and yields an empty string; substr("hello", 1,
        // 100) clamps the length to 4 and charges 4 bytes.
        if (position > s.size()) throw std::out_of_range("position " + std::to_string(position) + " past the end");
        const size_t length = size_t(std::min<uint64_t>(countArgument(a[2]), s.size() - position));
        in.chargeBytes(length);
        return in.makeString(s.substr(size_t(position), length));
    });
    add(in, "substr", 2, [&in](Arguments& a) {
        const std::string& s = textArgument(a[0]);
        const uint64_t position = countArgument(a[1]);
        if (position > s.size()) throw std::out_of_range("position " + std::to_string(position) + " past the end");
        in.chargeBytes(s.size() - size_t(position));
        return in.makeString(s.substr(size_t(position)));
    });
    // The lambdas capture nothing, so each converts to the Finder function pointer.
    addFinder(in, "find", [](const TextSearch& s, std::string_view t, std::string_view n, size_t p) { return s.find(t, n, p); }, false);
    addFinder(in, "rfind", [](const TextSearch& s, std::string_view t, std::string_view n, size_t p) { return s.rfind(t, n, p); }, true);
    addFinder(in, "find_first_of", [](const TextSearch& s, std::string_view t, std::string_view n, size_t p) { return s.findFirstOf(t, n, p, true); }, false);
    addFinder(in, "find_last_of", [](const TextSearch& s, std::string_view t, std::string_view n, size_t p) { return s.findLastOf(t, n, p, true); }, true);
    addFinder(in, "find_first_not_of", [](const TextSearch& s, std::string_view t, std::string_view n, size_t p) { return s.findFirstOf(t, n, p, false); }, false);
    addFinder(in, "find_last_not_of", [](const TextSearch& s, std::string_view t, std::string_view n, size_t p) { return s.findLastOf(t, n, p, false); }, true);
    auto trimmer = [&in](bool front, bool back, bool (*trimmed)(char)) {
        return [&in, front, back, trimmed](Arguments& a) {
            const std::string& s = textArgument(a[0]);
            // The whole string is charged up front, even when nothing is trimmed.
            in.chargeBytes(s.size());
            size_t begin = 0;
            size_t end = s.size();
            while (front && begin < end && trimmed(s[begin])) ++begin;
            while (back && end > begin && trimmed(s[end - 1])) --end;
            return in.makeString(s.substr(begin, end - begin));
        };
    };
    // The prelude's trims take spaces, tabs and line ends; trim_start and trim_end any white space.
    add(in, "trim", 1, trimmer(true, true, isTrimmed));
    add(in, "ltrim", 1, trimmer(true, false, isTrimmed));
    add(in, "rtrim", 1, trimmer(false, true, isTrimmed));
    // Same as ltrim.
    add(in, "lstrim", 1, trimmer(true, false, isTrimmed));
    add(in, "trim_start", 1, trimmer(true, false, isSpace));
    add(in, "trim_end", 1, trimmer(false, true, isSpace));
    // textArgument is called only to refuse a non-string; the argument itself is returned.
    add(in, "c_str", 1, [](Arguments& a) { textArgument(a[0]); return a[0]; });
    add(in, "data", 1, [](Arguments& a) { textArgument(a[0]); return a[0]; });
    auto caser = [&in](int (*change)(int)) {
        return [&in, change](Arguments& a) {
            // The bytes are charged before the copy is made; each byte passes through the C
            // character functions as an unsigned char.
            in.chargeBytes(textArgument(a[0]).size());
            std::string s = a[0].text();
            for (char& c : s) c = char(change(static_cast<unsigned char>(c)));
            return in.makeString(std::move(s));
        };
    };
    add(in, "to_upper", 1, caser(::toupper));
    add(in, "to_lower", 1, caser(::tolower));
}

}  // namespace script
