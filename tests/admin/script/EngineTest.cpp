// A script parsed on one thread and evaluated by an engine on another: it behaves as its text does in eval(),
// errors included.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "admin/script/Engine.h"
#include "admin/script/ScriptCase.h"

namespace {

// Parses `text` on a thread of its own, as the administration dialog's reader does; the error text when it
// does not parse.
script::ParsedProgram parseElsewhere(const std::string& text, const script::ScriptLimits& limits, std::string* error) {
    script::ParsedProgram program;
    std::thread parser([&] {
        try {
            program = script::Engine::parse(text, limits, "case");
        } catch (const script::ScriptError& e) {
            *error = e.what();
        }
    });
    parser.join();
    return program;
}

ScriptOutcome runParsed(script::Engine& engine, const script::ParsedProgram& program) {
    ScriptOutcome outcome;
    engine.setPrintHandler([&](const std::string& line) {
        outcome.printed += (outcome.printed.empty() ? "" : "|") + line;
    });
    try {
        engine.run(program);
    } catch (const script::ScriptError& e) {
        outcome.error = e.message();
    }
    engine.setPrintHandler([](const std::string&) {});
    return outcome;
}

const char kProgram[] =
    "var greeting = \"hello\";\n"
    "def shout(s) { return s + \"!\"; }\n"
    "class Box { var v; def Box(x) { this.v = x; } }\n"
    "var b = Box([1, 2.5, \"three\"]);\n"
    "print(\"${shout(greeting)} ${b.v.size()}\");\n"
    "var m = [\"k\": fun(x) { x * 2 }];\n"
    "print(m[\"k\"](21));\n";

TEST(ParsedProgram, ParsedOnAnotherThreadRunsAsItsTextDoes) {
    script::Engine byText(untimedLimits());
    const ScriptOutcome expected = runScript(byText, kProgram);
    ASSERT_EQ(expected.error, "");
    ASSERT_EQ(expected.printed, "hello! 3|42");

    std::string error;
    script::ParsedProgram program = parseElsewhere(kProgram, untimedLimits(), &error);
    ASSERT_TRUE(program) << error;
    script::Engine engine(untimedLimits());
    EXPECT_EQ(runParsed(engine, program).printed, expected.printed);
    // The functions it defined outlive the caller's handle on the program.
    program.reset();
    EXPECT_EQ(runScript(engine, "print(shout(\"again\"))").printed, "again!");
}

struct RefusedCase {
    const char* name;
    std::string text;
    size_t maxScriptBytes;
};
void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class ParsedProgramRefusal : public ::testing::TestWithParam<RefusedCase> {};

// The parse ahead gives the very error eval() gives for the same text.
TEST_P(ParsedProgramRefusal, GivesTheErrorEvalGives) {
    const RefusedCase& c = GetParam();
    script::ScriptLimits limits = untimedLimits();
    limits.maxScriptBytes = c.maxScriptBytes;
    std::string evalError;
    script::Engine engine(limits);
    try {
        engine.eval(c.text, "case");
    } catch (const script::ScriptError& e) {
        evalError = e.what();
    }
    ASSERT_FALSE(evalError.empty());
    std::string parseError;
    EXPECT_FALSE(parseElsewhere(c.text, limits, &parseError));
    EXPECT_EQ(parseError, evalError);
}

INSTANTIATE_TEST_SUITE_P(RefusedTexts, ParsedProgramRefusal,
                         ::testing::Values(RefusedCase{"SyntaxError", "var a = 1;\ndef broken( {", 1u << 20},
                                           RefusedCase{"BreakOutsideALoop", "var a = 1;\nbreak;", 1u << 20},
                                           RefusedCase{"OverTheTextLimit", std::string(2000, ' ') + "1", 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
