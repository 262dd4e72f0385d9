// Hostile scripts against the interpreter's budget with the default limits (2 s of wall-clock time
// included): how long each takes to end, with which error, and the most memory its values held. The
// ceiling, measured in the same run, is the least the machine needs for the work every big-string case
// must do anyway (making a 32 MiB string by doubling, in plain C++); a case's ratio is its time over
// that ceiling. The goal is that every case ends within 2 s.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "admin/script/Engine.h"

namespace {
using Clock = std::chrono::steady_clock;

const std::string kBigString = "var s = \"x\"; while (size(s) < 33554432) { s += s } ";

struct Case {
    const char* name;
    std::string source;
};

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double ceilingOnce() {
    auto start = Clock::now();
    std::string s = "x";
    while (s.size() < (32u << 20)) s += s;
    std::string copy = s + "x";
    volatile char sink = copy[copy.size() / 2];
    (void)sink;
    return seconds(start);
}

// The best of three runs: the first pays for the machine's first touch of the memory.
double ceilingSeconds() {
    double best = ceilingOnce();
    for (int i = 0; i < 2; ++i) best = std::min(best, ceilingOnce());
    return best;
}
}  // namespace

int main() {
    const std::vector<Case> cases = {
        {"print 32 MiB forever", kBigString + "while (true) { print(s) }"},
        {"40 frames of 32 MiB", kBigString + "def f(n) { var t = s + to_string(n); if (n > 0) { f(n - 1) } } f(40)"},
        {"try/throw loop", "while (true) { try { throw(1) } catch (e) { } }"},
        {"throw from 190 frames", "def f(n) { if (n == 0) { throw(1) } f(n - 1) } while (true) { try { f(190) } catch (e) { } }"},
        {"endless loop", "while (true) { }"},
        {"vector grows", "var v = []; while (true) { v.push_back(\"x\") }"},
        {"map grows", "var m = [:]; var i = 0; while (true) { m[to_string(i)] = i; ++i }"},
        {"print nested vector", "var v = [1]; for (var i = 0; i < 40; ++i) { v = [v, v] } print(v)"},
    };
    const double ceiling = ceilingSeconds();
    std::printf("ceiling (32 MiB string by doubling in C++): %.3f s\n", ceiling);
    std::printf("%-24s %8s %9s %10s  %s\n", "case", "seconds", "ratio", "peak MiB", "error");
    for (const Case& c : cases) {
        script::Engine engine;
        engine.setPrintHandler([](const std::string&) {});
        std::string error = "(none)";
        auto start = Clock::now();
        try {
            engine.eval(c.source, "bench");
        } catch (const script::ScriptError& e) {
            error = e.message();
        }
        const double took = seconds(start);
        std::printf("%-24s %8.3f %9.1f %10.1f  %s\n", c.name, took, took / ceiling,
                    double(engine.liveBytes().peak) / (1 << 20), error.c_str());
    }
    return 0;
}
