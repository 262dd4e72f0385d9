// The interpreter's speed on ordinary programs: plain integer loops (a for loop, a while loop with
// compound assignments, a loop in a function, nested loops), string building, fib(25), an insertion sort,
// counting in a Map and calls of a class's methods. Each program runs in an engine without limits in the
// way; its CPU time is the best of three runs.
//   bench_script_programs                      the table of CPU times
//   bench_script_programs --reference RUNNER   also each program run by RUNNER (a program that runs the
//                                              script file it is given: the language's own release with
//                                              its standard library, built apart) as a child process, its
//                                              CPU time less what RUNNER takes for an empty text, and the
//                                              ratio of this interpreter's time to it, in the same run
//   bench_script_programs --write DIR          writes each program to DIR/<name>.chai, to count
//                                              instructions with callgrind (this build, another, RUNNER)
// The programs print one line or two, the same in every interpreter; the table shows this one's.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "admin/script/Engine.h"

namespace {

struct Program {
    const char* name;
    const char* text;
};

const Program kPrograms[] = {
    {"loop_for", "var x = 0\nfor (var i = 0; i < 1000000; ++i) { x = x + i }\nprint(x)\n"},
    {"loop_while_compound", "var x = 0\nvar i = 0\nwhile (i < 1000000) { x += i; i += 1 }\nprint(x)\n"},
    {"loop_in_function",
     "def sumTo(n) {\n  var s = 0\n  var k = n\n  while (k > 0) { s += k; --k }\n  return s\n}\nprint(sumTo(1000000))\n"},
    {"loop_nested", "var x = 0\nfor (var i = 0; i < 1000; ++i) { for (var j = 0; j < 1000; ++j) { x += i * j } }\nprint(x)\n"},
    {"loop_modulo",
     "var total = 0\nfor (var i = 0; i < 100000; ++i) {\n  var j = 0\n  while (j < 10) {\n    total = total + (i * j) % 13\n"
     "    ++j\n  }\n}\nprint(total)\n"},
    {"string_building",
     "var s = \"\"\nfor (var i = 0; i < 200000; ++i) {\n  s += to_string(i % 10)\n  if (i % 1000 == 0) { s += \",\" }\n}\n"
     "print(s.size())\n"},
    {"fib_25", "def fib(n) {\n  if (n < 2) { return n }\n  return fib(n - 1) + fib(n - 2)\n}\nprint(fib(25))\n"},
    {"insertion_sort",
     "var v = []\nvar seed = 12345\nfor (var i = 0; i < 1500; ++i) {\n  seed = (seed * 1103515245 + 12345) % 2147483648\n"
     "  v.push_back(seed % 100000)\n}\nfor (var i = 1; i < v.size(); ++i) {\n  var key = v[i]\n  var j = i - 1\n"
     "  while (j >= 0 && v[j] > key) {\n    v[j + 1] = v[j]\n    --j\n  }\n  v[j + 1] = key\n}\nprint(v[0]); print(v[v.size() - 1])\n"},
    {"map_counting",
     "var m = Map()\nfor (var i = 0; i < 100000; ++i) {\n  var k = to_string(i % 997)\n  if (m.count(k) == 0) { m[k] = 0 }\n"
     "  m[k] = m[k] + 1\n}\nprint(m.size()); print(m[\"5\"])\n"},
    {"class_methods",
     "class Counter {\n  var n\n  def Counter() { this.n = 0 }\n  def add(x) { this.n = this.n + x }\n  def get() { this.n }\n}\n"
     "var c = Counter()\nfor (var i = 0; i < 200000; ++i) {\n  c.add(i % 3)\n}\nprint(c.get())\n"},
};

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

script::ScriptLimits unlimited() {
    script::ScriptLimits limits;
    limits.maxSteps = UINT64_MAX;
    limits.maxMillis = 0;
    return limits;
}

// The best of three runs in a fresh engine each; `printed` gets the program's output.
double ownSeconds(const Program& program, std::string* printed) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        script::Engine engine(unlimited());
        std::string output;
        engine.setPrintHandler([&](const std::string& line) { output += (output.empty() ? "" : "|") + line; });
        const double start = cpuSeconds();
        try {
            engine.eval(program.text, program.name);
        } catch (const script::ScriptError& e) {
            output = std::string("error: ") + e.what();
        }
        best = std::min(best, cpuSeconds() - start);
        *printed = output;
    }
    return best;
}

// The CPU time (user and system) a child running `runner file` takes, the best of three; -1 on failure.
double childSeconds(const std::string& runner, const std::string& file) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
            execl(runner.c_str(), runner.c_str(), file.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
        const double seconds = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6 +
                               double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
        best = std::min(best, seconds);
    }
    return best;
}

std::string writeProgram(const std::string& dir, const char* name, const char* text) {
    const std::string path = dir + "/" + name + ".chai";
    std::ofstream(path) << text;
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    std::string reference;
    std::string writeDir;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--reference") == 0) reference = argv[i + 1];
        if (std::strcmp(argv[i], "--write") == 0) writeDir = argv[i + 1];
    }
    if (!writeDir.empty()) {
        for (const Program& program : kPrograms) std::printf("%s\n", writeProgram(writeDir, program.name, program.text).c_str());
        return 0;
    }
    char scratch[] = "/tmp/bench_script_programs.XXXXXX";
    const std::string dir = reference.empty() ? "" : (mkdtemp(scratch) ? scratch : "");
    double referenceStart = 0;
    if (!reference.empty()) {
        referenceStart = childSeconds(reference, writeProgram(dir, "empty", "\n"));
        std::printf("reference %s: %.1f ms of CPU for an empty text (taken off each program)\n", reference.c_str(),
                    referenceStart * 1000);
    }
    std::printf("%-22s %10s %12s %8s  %s\n", "program", "CPU ms", "reference ms", "ratio", "printed");
    for (const Program& program : kPrograms) {
        std::string printed;
        const double own = ownSeconds(program, &printed);
        if (reference.empty()) {
            std::printf("%-22s %10.1f %12s %8s  %s\n", program.name, own * 1000, "-", "-", printed.c_str());
            continue;
        }
        const double theirs = childSeconds(reference, writeProgram(dir, program.name, program.text)) - referenceStart;
        std::printf("%-22s %10.1f %12.1f %8.2f  %s\n", program.name, own * 1000, theirs * 1000, theirs > 0 ? own / theirs : 0.0,
                    printed.c_str());
    }
    return 0;
}
