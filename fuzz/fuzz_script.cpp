// libFuzzer target: arbitrary bytes as script text through the parser, then through the interpreter
// under small limits, so a run stays fast. Any outcome but a ScriptError is a finding.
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
    script::Engine engine(limits);
    engine.setPrintHandler([](const std::string&) {});
    try {
        engine.eval(text, "fuzz");
        engine.call(engine.evalFunction("f"), {script::Value::ofString("x")});
    } catch (const script::ScriptError&) {
    }
    return 0;
}
