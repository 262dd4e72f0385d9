// The interpreter's budget, measured. Three tables:
// 1. Hostile scripts with the default limits (2 s of wall-clock time included): how long each takes to
//    end, with which error, and the most memory its values held. The ceiling, measured in the same run,
//    is the least the machine needs for the work every big-string case must do anyway (making a 32 MiB
//    string by doubling, in plain C++); a case's ratio is its time over that ceiling.
// 2. Appending to a string (`big += "xy"`) 1,000 to 100,000 times: steps and CPU time per append, which
//    must stay flat as the string grows, each paired with plain C++ appends of the same bytes in the same run.
// 3. A doubling copy (`s = s + s`) under the dialog's 100 ms time limit: when it ends, and by how much it
//    outruns the limit.
// 5. (run last) Library functions given hard inputs: the cases that once cost size x size (a 1 MiB find of
//    a half as long text, find_first_of of two 500 KB literals, a class of 60,000 attributes), each run to
//    its end and paired with the least plain C++ needs for the same answer in the same run (memmem, a byte
//    table, a hash set); then one row for each kind of library function, run forever under the dialog's
//    100 ms limit: when it ends, and by how much it outruns the limit.
// 6. What a script keeps between calls (globals, functions defined through eval): calls until the memory
//    limit ends them, and the resident memory of the child that made them.
// 4. (run first) Hostile texts read under the default limits (2 s, 64 MiB): 40,000 nested "${...}" strings, 60,000
//    nested if blocks, an expression and a run of statements as long as the 1 MiB text limit. Each runs
//    in a child process of its own, so its peak memory is its own (over an idle child's); the ceiling is
//    one plain C++ pass over the same bytes that counts their nesting, the least any reader must do.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <unordered_set>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "admin/script/Engine.h"
#include "support/HostileScriptTexts.h"

namespace {
using Clock = std::chrono::steady_clock;

const std::string kBigString = "var s = \"x\"; while (size(s) < 33554432) { s += s } ";

struct Case {
    const char* name;
    std::string source;
};

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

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

// CPU seconds for `count` appends of "xy" in plain C++ (the best of three).
double plainAppendSeconds(int count) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const double start = cpuSeconds();
        std::string big;
        for (int i = 0; i < count; ++i) big += "xy";
        volatile char sink = big[big.size() / 2];
        (void)sink;
        best = std::min(best, cpuSeconds() - start);
    }
    return best;
}

void hostileCases() {
    const std::vector<Case> cases = {
        {"print 32 MiB forever", kBigString + "while (true) { print(s) }"},
        {"40 frames of 32 MiB", kBigString + "global g = s; def f(n) { var t = g + to_string(n); if (n > 0) { f(n - 1) } } f(40)"},
        {"try/throw loop", "while (true) { try { throw(1) } catch (e) { } }"},
        {"throw from 190 frames", "def f(n) { if (n == 0) { throw(1) } f(n - 1) } while (true) { try { f(190) } catch (e) { } }"},
        {"endless loop", "while (true) { }"},
        {"endless recursion", "def f(n) { f(n + 1) } f(0)"},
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
}

void appendCases() {
    std::printf("\nappending \"xy\" to one string; per append: steps, script CPU, plain C++ CPU, their ratio\n");
    std::printf("%-10s %12s %12s %12s %9s\n", "appends", "steps", "script ns", "C++ ns", "ratio");
    for (const int count : {1000, 10000, 100000}) {
        script::ScriptLimits limits;
        limits.maxMillis = 0;
        const std::string source = "var big = \"\"; for (var i = 0; i < " + std::to_string(count) + "; ++i) { big += \"xy\" }";
        // The loop alone, so that what an append adds is seen apart from the loop's own steps and time.
        const std::string loop = "var big = \"\"; for (var i = 0; i < " + std::to_string(count) + "; ++i) { big }";
        double scriptSeconds = 1e9;
        double loopSeconds = 1e9;
        uint64_t steps = 0;
        uint64_t loopSteps = 0;
        for (int run = 0; run < 3; ++run) {
            script::Engine engine(limits);
            double start = cpuSeconds();
            engine.eval(source, "bench");
            scriptSeconds = std::min(scriptSeconds, cpuSeconds() - start);
            steps = engine.stepsUsed();
            script::Engine bare(limits);
            start = cpuSeconds();
            bare.eval(loop, "bench");
            loopSeconds = std::min(loopSeconds, cpuSeconds() - start);
            loopSteps = bare.stepsUsed();
        }
        const double plain = plainAppendSeconds(count);
        const double perAppend = std::max(0.0, scriptSeconds - loopSeconds) / count * 1e9;
        std::printf("%-10d %12.2f %12.1f %12.2f %9.1f\n", count, double(steps - loopSteps) / count, perAppend,
                    plain / count * 1e9, perAppend / std::max(plain / count * 1e9, 1e-3));
    }
}

void doublingCopy() {
    script::ScriptLimits limits;
    limits.maxMillis = 100;
    limits.maxSteps = UINT64_MAX;
    std::printf("\ndoubling copy `s = s + s` under a 100 ms limit (default memory limits)\n");
    std::printf("%-6s %10s %12s  %s\n", "run", "ms", "overrun ms", "error");
    for (int run = 0; run < 3; ++run) {
        script::Engine engine(limits);
        std::string error = "(none)";
        const auto start = Clock::now();
        try {
            engine.eval("var s = \"x\"; while (true) { s = s + s }", "bench");
        } catch (const script::ScriptError& e) {
            error = e.message();
        }
        const double ms = seconds(start) * 1000;
        std::printf("%-6d %10.1f %12.1f  %s\n", run + 1, ms, std::max(0.0, ms - 100), error.c_str());
    }
}

// The least a reader of the text must do: one pass over its bytes, following the nesting.
double scanSeconds(const std::string& text) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        long depth = 0;
        long deepest = 0;
        for (char c : text) {
            if (c == '{' || c == '(' || c == '[') deepest = std::max(deepest, ++depth);
            if (c == '}' || c == ')' || c == ']') --depth;
        }
        volatile long sink = deepest;
        (void)sink;
        best = std::min(best, seconds(start));
    }
    return best;
}

// Runs `work` in a child; its peak resident memory in KiB (0 when the child failed).
long childPeakKiB(const std::function<void()>& work) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        work();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status)) return 0;
    return usage.ru_maxrss;
}

void hostileTexts() {
    const std::vector<Case> cases = {
        {"40,000 nested ${}", hostiletexts::nestedInterpolations()},
        {"60,000 nested ifs", hostiletexts::nestedIfs()},
        {"1 MiB of +1", hostiletexts::longestChain()},
        {"1 MiB of statements", hostiletexts::manyStatements()},
    };
    const long idle = childPeakKiB([] {});
    std::printf("\nhostile texts under the default limits (2000 ms, 64 MiB); peak memory of a child over an idle one (%ld KiB)\n", idle);
    std::printf("%-22s %8s %8s %10s %9s  %s\n", "text", "KiB", "ms", "scan ms", "ratio", "error (next line: peak MiB)");
    for (const Case& c : cases) {
        const double scan = scanSeconds(c.source);
        const long peak = childPeakKiB([&] {
            script::Engine engine;
            std::string error = "(none)";
            const auto start = Clock::now();
            try {
                engine.eval(c.source, "bench");
            } catch (const script::ScriptError& e) {
                error = e.message();
            }
            const double took = seconds(start);
            std::printf("%-22s %8zu %8.1f %10.3f %9.0f  %s\n", c.name, c.source.size() / 1024, took * 1000, scan * 1000,
                        took / std::max(scan, 1e-9), error.substr(0, 60).c_str());
        });
        std::printf("%-22s peak %.1f MiB\n", "", double(peak - idle) / 1024);
    }
}
// The best of three runs of `work`, in seconds.
double bestOf(const std::function<void()>& work) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        work();
        best = std::min(best, seconds(start));
    }
    return best;
}

void hardLibraryInputs() {
    struct LinearCase {
        const char* name;
        std::string source;
        std::function<void()> plain;
    };
    const std::vector<LinearCase> linear = {
        {"1 MiB find", "var s = \"a\"; while (size(s) < 1048576) { s += s } var n = s.substr(0, 524287) + \"b\"; s.find(n)",
         [] {
             std::string s = "a";
             while (s.size() < (1u << 20)) s += s;
             const std::string n = s.substr(0, 524287) + "b";
             volatile const void* found = memmem(s.data(), s.size(), n.data(), n.size());
             (void)found;
         }},
        {"500 KB find_first_of", "var s = \"" + std::string(500000, 'a') + "\"; var d = \"" + std::string(500000, 'b') +
                                     "\"; s.find_first_of(d)",
         [] {
             const std::string s(500000, 'a');
             const std::string d(500000, 'b');
             std::array<bool, 256> table{};
             for (char c : d) table[static_cast<unsigned char>(c)] = true;
             volatile size_t at = size_t(std::find_if(s.begin(), s.end(), [&](char c) { return table[static_cast<unsigned char>(c)]; }) - s.begin());
             (void)at;
         }},
        {"60,000-attribute class", hostiletexts::wideClass() + " var w = Wide()",
         [] {
             std::unordered_set<std::string> names;
             std::map<std::string, int> object;
             for (int i = 0; i < 60000; ++i) names.insert("a" + std::to_string(i));
             for (const auto& name : names) object[name] = 0;
             volatile size_t size = object.size();
             (void)size;
         }},
    };
    std::printf("\nlibrary functions given hard inputs, to the end (default limits); ceiling: plain C++ for the same answer\n");
    std::printf("%-24s %10s %12s %9s  %s\n", "case", "ms", "ceiling ms", "ratio", "error");
    for (const LinearCase& c : linear) {
        std::string error = "(none)";
        const double took = bestOf([&] {
            script::Engine engine;
            engine.setPrintHandler([](const std::string&) {});
            try {
                engine.eval(c.source, "bench");
            } catch (const script::ScriptError& e) {
                error = e.message();
            }
        });
        const double ceiling = bestOf(c.plain);
        std::printf("%-24s %10.1f %12.2f %9.1f  %s\n", c.name, took * 1000, ceiling * 1000, took / std::max(ceiling, 1e-9),
                    error.c_str());
    }
    std::printf("\neach kind of library function run forever under a 100 ms limit (the setup counts too)\n");
    std::printf("%-26s %10s %12s  %s\n", "case", "ms", "overrun ms", "error");
    for (const hostiletexts::HostileNative& c : hostiletexts::hostileNatives()) {
        script::ScriptLimits limits;
        limits.maxMillis = 100;
        limits.maxSteps = UINT64_MAX;
        script::Engine engine(limits);
        engine.setPrintHandler([](const std::string&) {});
        std::string error = "(none)";
        const auto start = Clock::now();
        try {
            engine.eval(c.setup + "\n" + c.work, "bench");
        } catch (const script::ScriptError& e) {
            error = e.message();
        }
        const double ms = seconds(start) * 1000;
        std::printf("%-26s %10.1f %12.1f  %s\n", c.name, ms, std::max(0.0, ms - 100), error.c_str());
    }
}
}  // namespace

// What a script keeps from one call to the next, as a dialog's callbacks run in one engine: 300 calls that
// each keep more, run in a child of their own (so its peak resident memory is its own, over an idle
// child's). The memory limit ends them once what they keep fills it: when, and the memory then.
void keptBetweenCalls() {
    struct KeptCase {
        const char* name;
        const char* callback;
    };
    const std::vector<KeptCase> cases = {
        {"2,000 globals a call", "def callback() { ++n; for (var i = 0; i < 2000; ++i) { add_global(i, \"g${n}_${i}\") } }"},
        {"150 functions by eval a call",
         "def callback() { var t = \"\"; for (var i = 0; i < 150; ++i) { t += \"def f${n}() { ${n} + 1 }\\n\"; ++n } eval(t) }"},
    };
    const long idle = childPeakKiB([] {});
    std::printf("\nwhat a script keeps between 300 calls (default limits without the time limit: 64 MiB of memory)\n");
    std::printf("%-30s %12s %12s  %s\n", "case", "calls done", "counted MiB", "first error (next line: peak MiB)");
    for (const KeptCase& c : cases) {
        const long peak = childPeakKiB([&] {
            script::ScriptLimits limits;
            limits.maxMillis = 0;
            script::Engine engine(limits);
            engine.eval(std::string("global n = 0\n") + c.callback, "bench");
            const script::Value callback = engine.evalFunction("callback");
            int done = 0;
            std::string error = "(none)";
            for (int call = 0; call < 300; ++call) {
                try {
                    engine.call(callback, {});
                    ++done;
                } catch (const script::ScriptError& e) {
                    if (error == "(none)") error = e.message();
                }
            }
            std::printf("%-30s %12d %12.1f  %s\n", c.name, done, double(engine.liveBytes().peak) / (1 << 20), error.c_str());
        });
        std::printf("%-30s peak %.1f MiB\n", "", double(peak - idle) / 1024);
    }
}

int main() {
    // The texts first: their children's peak memory is measured over an idle child, which a parent that
    // has already held large strings would hide (a child reuses the pages its parent kept).
    hostileTexts();
    hostileCases();
    appendCases();
    doublingCopy();
    keptBetweenCalls();
    hardLibraryInputs();
    return 0;
}
