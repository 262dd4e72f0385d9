// Hostile scripts against the per-evaluation budget: each ends with one error that names its limit,
// which the script cannot catch, holds no more memory than the budget allows, and leaves the engine
// usable. A host log function charges the same output budget as print().
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "admin/script/Engine.h"
#include "admin/script/ScriptCase.h"
#include "support/HostileScriptTexts.h"

namespace {
// Makes `s`, a string of 32 MiB, by doubling.
const std::string kBigString = "var s = \"x\"; while (size(s) < 33554432) { s += s } ";

struct HostileCase {
    const char* name;
    std::string source;
    const char* error;       // a part of the error's message
    size_t maxLiveBytes = 0;  // when set, in place of the default (so that growing to it stays quick)
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileScript : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileScript, EndsWithOneLimitErrorWithinTheMemoryBudget) {
    script::ScriptLimits chosen = untimedLimits();
    if (GetParam().maxLiveBytes) chosen.maxLiveBytes = GetParam().maxLiveBytes;
    script::Engine engine(chosen);
    size_t logLines = 0;
    engine.addFunction("Log", [&](const std::string& line) {
        engine.chargeOutput(line.size() + 1);
        ++logLines;
    });
    const ScriptOutcome outcome = runScript(engine, GetParam().source);
    EXPECT_NE(outcome.error.find(GetParam().error), std::string::npos) << outcome.error;
    EXPECT_EQ(outcome.printed.find("caught"), std::string::npos) << "a limit error reached a catch block";
    const script::ScriptLimits& limits = engine.limits();
    EXPECT_LE(engine.liveBytes().peak, limits.maxLiveBytes + limits.maxStringBytes);
    EXPECT_LE(logLines * (32u << 20), limits.maxOutputBytes + (32u << 20));
    EXPECT_EQ(runScript(engine, "print(\"alive\")").printed, "alive");
}

INSTANTIATE_TEST_SUITE_P(
    Budget, HostileScript,
    ::testing::Values(
        HostileCase{"PrintLargeStringForever", kBigString + "while (true) { print(s) }", "output limit of 4194304 bytes"},
        HostileCase{"LogLargeStringForever",
                    kBigString + "try { while (true) { Log(s) } } catch (e) { print(\"caught\") }",
                    "output limit of 4194304 bytes"},
        HostileCase{"PrintInsideTryNotCaught",
                    "var s = \"0123456789abcdef\"; for (var i = 0; i < 6; ++i) { s += s } "
                    "try { while (true) { print(s) } } catch (e) { print(\"caught\") }",
                    "output limit of"},
        HostileCase{"FramesEachHoldingALargeString",
                    kBigString + "global g = s; def f(n) { var t = g + to_string(n); if (n > 0) { f(n - 1) } } f(40)",
                    "memory limit of 67108864 bytes"},
        HostileCase{"TryThrowLoop", "while (true) { try { throw(1) } catch (e) { } }", "step limit of"},
        HostileCase{"RuntimeErrorLoop", "while (true) { try { 1 / 0 } catch (e) { } }", "step limit of"},
        HostileCase{"VectorGrowsForever", "var v = []; while (true) { v.push_back(\"x\") }", "memory limit of 4194304 bytes",
                    4u << 20},
        HostileCase{"HugeRange", "var r = [1..2000000000]", "memory limit of 67108864 bytes"},
        HostileCase{"MapGrowsForever", "var m = [:]; var i = 0; while (true) { m[to_string(i)] = i; ++i }",
                    "memory limit of 4194304 bytes", 4u << 20},
        HostileCase{"PrintDoublingNestedVector", "var v = [1]; for (var i = 0; i < 40; ++i) { v = [v, v] } print(v)",
                    "output limit of 4194304 bytes"},
        HostileCase{"ObjectsHoldingThemselves",
                    "class N { var next; def N() { } } while (true) { var a = N(); a.next := a }",
                    "memory limit of 4194304 bytes", 4u << 20},
        HostileCase{"DeeplyNestedVectors", "var v = []; while (true) { v = [v] }", "memory limit of 4194304 bytes", 4u << 20},
        HostileCase{"LambdasCapturingLambdas", "var f = fun() { 1 }; while (true) { var g = f; f = fun[g]() { g() } }",
                    "memory limit of 4194304 bytes", 4u << 20},
        HostileCase{"DeepThrowLoop",
                    "def f(n) { if (n == 0) { throw(1) } f(n - 1) } while (true) { try { f(190) } catch (e) { } }",
                    "step limit of"}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

TEST(ScriptBudget, TimeLimitEndsAnEvaluationAndCountsAnewForTheNext) {
    script::ScriptLimits limits;
    limits.maxSteps = UINT64_MAX;
    limits.maxMillis = 50;
    script::Engine engine(limits);
    EXPECT_NE(runScript(engine, "while (true) { }").error.find("time limit of 50 ms reached"), std::string::npos);
    EXPECT_EQ(runScript(engine, "print(1)").printed, "1");
}

TEST(ScriptBudget, LiveBytesReturnWhenValuesGo) {
    script::Engine engine(untimedLimits());
    runScript(engine, kBigString + "s = \"\"");
    EXPECT_GE(engine.liveBytes().peak, size_t(32u << 20));
    EXPECT_LT(engine.liveBytes().held, size_t(1u << 20));
}

TEST(ScriptBudget, ChargeOutsideAnEvaluationDoesNothing) {
    script::ScriptLimits limits;
    limits.maxOutputBytes = 10;
    script::Engine engine(limits);
    EXPECT_NO_THROW(engine.chargeOutput(100));
    EXPECT_EQ(runScript(engine, "print(\"123456789\")").printed, "123456789");
    EXPECT_NE(runScript(engine, "print(\"1234567890\")").error.find("output limit of 10 bytes"), std::string::npos);
}
}  // namespace

// A range's steps and memory are charged before its Vector is built: a limit below them ends the
// evaluation with nothing of it made.
TEST(ScriptBudget, LongRangeIsChargedBeforeItIsBuilt) {
    for (const char* text : {"generate_range(1, 400000)", "[1..400000]", "generate_range(0.5, 400000.5)"}) {
        script::ScriptLimits limits = untimedLimits();
        limits.maxSteps = 20000;  // 400,000 items charge 50,000 steps
        script::Engine engine(limits);
        EXPECT_EQ(runScript(engine, text).error.find("step limit of"), 0u) << text;
        EXPECT_LT(engine.liveBytes().peak, size_t(1u << 20)) << text;  // its 16 MB were never made
        limits.maxSteps = untimedLimits().maxSteps;
        limits.maxLiveBytes = 8u << 20;
        script::Engine small(limits);
        EXPECT_EQ(runScript(small, text).error.find("memory limit of"), 0u) << text;
        EXPECT_LT(small.liveBytes().peak, size_t(1u << 20)) << text;
    }
}

// What a script keeps from one call to the next (as a dialog's callbacks run in one engine) counts against
// the memory limit: calls that each keep more end with the memory error, the count never passes the limit
// (but for an error's text, which is made even at the limit so that it is reported), and the engine answers
// work that makes nothing new.
struct KeptCase {
    const char* name;
    const char* callback;  // defines callback(), which keeps something more at each call
};
void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

class KeptBetweenCalls : public ::testing::TestWithParam<KeptCase> {};

TEST_P(KeptBetweenCalls, CountsAgainstTheMemoryLimit) {
    script::ScriptLimits limits = untimedLimits();
    limits.maxLiveBytes = 4u << 20;
    script::Engine engine(limits);
    ASSERT_EQ(runScript(engine, std::string("global n = 0;\n") + GetParam().callback).error, "");
    std::string error;
    int calls = 0;
    while (error.empty() && calls < 300) {
        ++calls;
        error = runScript(engine, "callback()").error;
    }
    EXPECT_EQ(error.find("memory limit of 4194304 bytes reached"), 0u) << error << " after " << calls << " calls";
    EXPECT_LE(engine.liveBytes().peak, limits.maxLiveBytes + 4096);
    EXPECT_EQ(runScript(engine, "print(\"alive\")").printed, "alive");
}

INSTANTIATE_TEST_SUITE_P(
    Kept, KeptBetweenCalls,
    ::testing::Values(
        KeptCase{"Globals", "def callback() { ++n; for (var i = 0; i < 2000; ++i) { add_global(i, \"g${n}_${i}\") } }"},
        KeptCase{"LongGlobalNames",
                 "def callback() { ++n; for (var i = 0; i < 500; ++i) { set_global(i, \"a_rather_long_global_name_${n}_${i}\") } }"},
        KeptCase{"FunctionsDefinedThroughEval",
                 "def callback() { var t = \"\"; for (var i = 0; i < 150; ++i) { t += \"def f${n}() { ${n} + 1 }\\n\"; ++n } eval(t) }"},
        KeptCase{"TopLevelVariablesThroughEval", "def callback() { for (var i = 0; i < 200; ++i) { eval(\"var v${n} = ${n}\"); ++n } }"},
        KeptCase{"ClassesThroughEval",
                 "def callback() { for (var i = 0; i < 50; ++i) { eval(\"class C${n} { var a; var b; def C${n}() { } }\"); ++n } }"},
        KeptCase{"AttributesOfOneClass", "class K { } def callback() { for (var i = 0; i < 500; ++i) { eval(\"attr K::a${n}\"); ++n } }"},
        KeptCase{"LambdasInGlobals", "def callback() { for (var i = 0; i < 500; ++i) { add_global(fun[i](x) { x + i }, \"l${n}\"); ++n } }"}),
    [](const ::testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

TEST(ScriptBudget, OneStringStaysUnderItsOwnLimitBelowTheMemoryLimit) {
    script::ScriptLimits limits = untimedLimits();
    limits.maxStringBytes = 1u << 20;
    script::Engine engine(limits);
    EXPECT_EQ(runScript(engine, "var s = \"ab\"; while (true) { s += s }").error.find("string longer than the limit"), 0u);
}

// Reading a hostile text counts against the same budget as running it: each ends with one error that
// names a limit (or the nesting), holds no more than the memory limit, and leaves the engine usable.
namespace {
struct HostileTextCase {
    const char* name;
    std::string (*make)();
};
void PrintTo(const HostileTextCase& c, std::ostream* os) { *os << c.name; }

class HostileText : public ::testing::TestWithParam<HostileTextCase> {};

TEST_P(HostileText, EndsWithinTheLimits) {
    script::Engine engine;
    const std::string text = GetParam().make();
    ASSERT_LE(text.size(), engine.limits().maxScriptBytes);
    const std::string error = runScript(engine, text).error;
    const bool named = error.find("script nested too deeply") == 0 || error.find("memory limit of") == 0 ||
                       error.find("time limit of") == 0 || error.find("step limit of") == 0 ||
                       error.find("already declared") != std::string::npos;
    EXPECT_TRUE(named) << error;
    EXPECT_LE(engine.liveBytes().peak, engine.limits().maxLiveBytes);
    EXPECT_EQ(runScript(engine, "print(\"alive\")").printed, "alive");
}

INSTANTIATE_TEST_SUITE_P(Parse, HostileText,
                         ::testing::Values(HostileTextCase{"NestedInterpolations", hostiletexts::nestedInterpolations},
                                           HostileTextCase{"NestedIfBlocks", hostiletexts::nestedIfs},
                                           HostileTextCase{"ChainAsLongAsTheTextLimit", hostiletexts::longestChain},
                                           HostileTextCase{"StatementsAsLongAsTheTextLimit", hostiletexts::manyStatements}),
                         [](const ::testing::TestParamInfo<HostileTextCase>& info) { return std::string(info.param.name); });
}  // namespace

// Library functions given inputs that make them work hard: each charges its work before doing it, so the
// run ends at the budget inside the function's own line, promptly (the bound below is far above what
// each takes, and far below what an uncharged one would), and the engine stays usable.
namespace hostiletexts {
void PrintTo(const HostileNative& c, std::ostream* os) { *os << c.name; }
}  // namespace hostiletexts

namespace {
class HostileNativeCall : public ::testing::TestWithParam<hostiletexts::HostileNative> {};

TEST_P(HostileNativeCall, EndsAtTheBudgetInsideTheCall) {
    const hostiletexts::HostileNative& c = GetParam();
    script::ScriptLimits limits = untimedLimits();
    uint64_t setupSteps = 0;
    {
        script::Engine engine(limits);
        ASSERT_EQ(runScript(engine, c.setup).error, "");
        setupSteps = engine.stepsUsed();
    }
    limits.maxSteps = setupSteps + c.room;
    script::Engine engine(limits);
    engine.setPrintHandler([](const std::string&) {});
    std::string error;
    int line = 0;
    const auto start = std::chrono::steady_clock::now();
    try {
        engine.eval(c.setup + "\n" + c.work, "case");
    } catch (const script::ScriptError& e) {
        error = e.message();
        line = e.line();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(error.find(c.error), 0u) << error;
    EXPECT_EQ(line, 2) << error;
    EXPECT_LT(seconds, 30.0);
    EXPECT_LE(engine.liveBytes().peak, limits.maxLiveBytes + limits.maxStringBytes);
    EXPECT_EQ(runScript(engine, "print(\"alive\")").printed, "alive");
}

INSTANTIATE_TEST_SUITE_P(Natives, HostileNativeCall, ::testing::ValuesIn(hostiletexts::hostileNatives()),
                         [](const ::testing::TestParamInfo<hostiletexts::HostileNative>& info) {
                             return std::string(info.param.name);
                         });
}  // namespace
