// libFuzzer target: arbitrary bytes as script text through the parser, then through the interpreter
// under small limits (steps, memory, output, call depth), so a run stays fast; then the host calls the
// script's function f, if any, with a string and with a vector. Any outcome but a ScriptError is a
// finding, and so is memory left behind (cycles of vectors, maps, objects and of lambdas through the
// variables they capture included). fuzz_script.dict holds the language's words, literal forms and
// library names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "admin/script/Engine.h"
#include "admin/script/Parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        script::Parser::parse(text, "fuzz");
    } catch (const script::ScriptError&) {
        return 0;
    }
    script::ScriptLimits limits;
    limits.maxSteps = 20000;
    limits.maxCallDepth = 50;
    limits.maxStringBytes = 1 << 16;
    limits.maxLiveBytes = 1 << 20;
    limits.maxOutputBytes = 1 << 16;
    limits.maxMillis = 0;  // the step limit bounds a run; a clock would make findings hard to replay
    script::Engine engine(limits);
    engine.setPrintHandler([](const std::string&) {});
    try {
        engine.eval(text, "fuzz");
    } catch (const script::ScriptError&) {
    }
    for (const char* argument : {"\"x\"", "[1, \"y\", [\"k\": 2.5]]"}) {
        try {
            engine.call(engine.evalFunction("f"), {engine.eval(argument)});
        } catch (const script::ScriptError&) {
        }
    }
    return 0;
}
