// The hostile script texts that the script budget's tests and its benchmark both read: each one as long or as
// deep as a server's administration document can make it. Header only; no I/O.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hostiletexts {

// 40,000 string interpolations, each inside the last.
inline std::string nestedInterpolations() {
    std::string text = "var s = ";
    for (int i = 0; i < 40000; ++i) text += "\"${";
    text += "1";
    for (int i = 0; i < 40000; ++i) text += "}\"";
    return text;
}

// 60,000 if blocks, each inside the last.
inline std::string nestedIfs() {
    std::string text = "var x = true\n";
    for (int i = 0; i < 60000; ++i) text += "if (x) {";
    return text + "x = false" + std::string(60000, '}');
}

// One expression "1+1+1..." as long as the 1 MiB text limit allows.
inline std::string longestChain() {
    std::string text = "var x = 1";
    while (text.size() + 2 <= (1u << 20)) text += "+1";
    return text;
}

// Declarations of one-item vectors, as many as the 1 MiB text limit allows.
inline std::string manyStatements() {
    std::string text;
    while (text.size() + 12 <= (1u << 20)) text += "var a = [1]\n";
    return text;
}

// A class of 60,000 attributes, `Wide`, on one line.
inline std::string wideClass() {
    std::string text = "class Wide { ";
    for (int i = 0; i < 60000; ++i) text += "var a" + std::to_string(i) + "; ";
    return text + "def Wide() { } }";
}

// A library function given inputs that make it work hard: `setup` (one line) makes them, `work` (the
// second line) calls the function, over and over or once on inputs large enough to spend any budget.
// Each ends with `error` on the second line when the function charges its work.
struct HostileNative {
    const char* name;
    std::string setup;
    std::string work;
    const char* error;
    uint64_t room = 200000;  // the steps the work may take: enough for a few thousand plain steps
};

// 8 MiB of "a" in `s`, and the same text made apart in `t`.
inline std::string twoLongTexts() {
    return "var s = \"a\"; while (size(s) < 8388608) { s += s } var t = \"a\"; while (size(t) < 8388608) { t += t } ";
}

// One row for each kind of library function.
inline std::vector<HostileNative> hostileNatives() {
    const std::string texts = twoLongTexts();
    return {
        {"FindOfAHalfAsLongText", texts + "var n = s.substr(0, 4194303) + \"b\"", "while (true) { s.find(n) }", "step limit of"},
        {"RfindOfAHalfAsLongText", texts + "var n = \"b\" + s.substr(0, 4194303)", "while (true) { s.rfind(n) }", "step limit of"},
        {"FindFirstOfALongSet", texts + "var d = \"b\"; while (size(d) < 524288) { d += d }", "while (true) { s.find_first_of(d) }",
         "step limit of"},
        {"FindLastNotOfALongSet", texts + "var d = \"a\"; while (size(d) < 524288) { d += d }",
         "while (true) { s.find_last_not_of(d) }", "step limit of"},
        {"NumberOfALongText", "var p = \" \"; while (size(p) < 8388608) { p += p } p += \"1\"", "while (true) { to_int(p) }",
         "step limit of"},
        {"CaseOfALongText", texts, "while (true) { to_upper(s) }", "step limit of"},
        {"EqualLongTextsByFunction", texts + "var same = `==`", "while (true) { same(s, t) }", "step limit of"},
        {"VectorContainsALongText", texts + "var v = [s, s, s, s]", "while (true) { v.contains(t) }", "step limit of"},
        {"MapLookUpByALongKey", texts + "var m = [:]; m[s] = 1", "while (true) { m[t] }", "step limit of"},
        {"ObjectsOfAWideClass", wideClass(), "while (true) { Wide() }", "step limit of"},
        {"ItemsOfALongVector", "var v = generate_range(1, 200000)", "while (true) { take(v, 1) }", "step limit of"},
        {"LongGeneratedRanges", "var n = 500000", "while (true) { generate_range(1, n) }", "step limit of"},
        {"LongRangeLiterals", "var n = 500000", "while (true) { [1..n] }", "step limit of"},
        {"NameOfManyOverloads",
         "var d = \"\"; for (var i = 0; i < 8000; ++i) { d += \"def f(a) : a == ${i} { }\\n\" } eval(d)",
         "while (true) { f }", "step limit of"},
        {"PrintOfManyLines", "var s = \"\\n\"; while (size(s) < 2097152) { s += s }", "while (true) { print(s) }", "step limit of"},
        {"ErrorsHoldingLongTexts", texts + "var kept = []", "while (true) { kept.push_back(runtime_error(s)) }",
         "memory limit of", 4000000},
    };
}

}  // namespace hostiletexts
