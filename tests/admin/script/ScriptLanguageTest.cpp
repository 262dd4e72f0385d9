// The script language as a table of named cases: source, then output or error.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "admin/script/Engine.h"
#include "admin/script/ScriptCase.h"


class ScriptLanguage : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptLanguage, PrintsOrFails) {
    script::Engine engine;
    expectOutcome(runScript(engine, GetParam().source), GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Constructs, ScriptLanguage,
    ::testing::Values(
        ScriptCase{"Comments", "// line\n/* block\n over lines */ print(1) /* after */", "1", nullptr},
        ScriptCase{"IntLiterals", "print(42); print(0x1F); print(-7); print(-2147483648); print(2147483647)",
                     "42|31|-7|-2147483648|2147483647", nullptr},
        ScriptCase{"IntLiteralTooBig", "print(2147483648)", "", "integer literal out of range"},
        ScriptCase{"IntArithmeticWraps", "print(2147483647 + 1); print(7 / 2); print(-7 % 3); print(2 * 3 - 1)",
                     "-2147483648|3|-1|5", nullptr},
        ScriptCase{"DivisionByZero", "print(1 / 0)", "", "division by zero"},
        ScriptCase{"ModuloByZero", "var z = 0; print(5 % z)", "", "division by zero"},
        ScriptCase{"Booleans", "print(true); print(!true); print(1 < 2 && 2 <= 2); print(3 > 4 || 4 >= 5)",
                     "true|false|true|false", nullptr},
        ScriptCase{"ShortCircuit", "def f() { print(\"called\"); true } print(false && f()); print(true || f())",
                     "false|true", nullptr},
        ScriptCase{"Strings", "print(\"a\\\"b\\\\c\\td\"); print(\"x\" + \"y\"); print(\"ab\" == \"ab\"); print(\"a\" < \"b\")",
                     "a\"b\\c\td|xy|true|true", nullptr},
        ScriptCase{"StringEscapes", "print(size(\"\\n\\r\\t\"))", "3", nullptr},
        ScriptCase{"BadEscape", "print(\"\\q\")", "", "unsupported escape \\q"},
        ScriptCase{"Interpolation", "var n = 4; print(\"n=${n}, twice ${n * 2}, ${\"in\" + \"ner\"}\")",
                     "n=4, twice 8, inner", nullptr},
        ScriptCase{"IntPlusStringRefused", "print(1 + \"a\")", "", "cannot apply '+' to int and string"},
        ScriptCase{"VarAutoGlobal", "var a = 1; auto b = 2; global c = 3; print(a + b + c)", "6", nullptr},
        ScriptCase{"UnsetVarIsNull", "var a; print(is_var_null(a)); print(is_var_null(1))", "true|false", nullptr},
        ScriptCase{"CompoundAssignment", "var a = 5; a += 3; a -= 1; ++a; --a; --a; print(a); var s = \"x\"; s += \"y\"; print(s)",
                     "6|xy", nullptr},
        ScriptCase{"AssignUndeclared", "q = 1", "", "assignment to undeclared variable 'q'"},
        ScriptCase{"IfElse", "if (1 > 2) { print(1) } else if (2 > 1) { print(2) } else { print(3) }", "2", nullptr},
        ScriptCase{"ConditionMustBeBool", "if (1) { print(1) }", "", "condition is a int, not a bool"},
        ScriptCase{"WhileBreakContinue",
                     "var i = 0; while (true) { ++i; if (i == 2) { continue } if (i > 4) { break } print(i) }", "1|3|4",
                     nullptr},
        ScriptCase{"ForLoop", "for (var i = 0; i < 3; ++i) { print(i) } for (;;) { break }", "0|1|2", nullptr},
        ScriptCase{"BlockScope", "var x = 1; { var x = 2; print(x) } print(x); { var y = 3 } print(is_var_null(x))",
                     "2|1|false", nullptr},
        ScriptCase{"BlockVariableGone", "{ var y = 3 } print(y)", "", "undefined name 'y'"},
        ScriptCase{"DefAndReturn", "def add(a, b) { return a + b } def last(a) { a * 10 } print(add(2, 3)); print(last(4))",
                     "5|40", nullptr},
        ScriptCase{"DefTyped", "def f(int a, string s) { s + to_string(a) } print(f(3, \"n\"))", "n3", nullptr},
        ScriptCase{"DefTypedMismatch", "def f(int a) { a } f(\"x\")", "", "no function 'f' takes (string)"},
        ScriptCase{"DefUnknownType", "def f(Widget w) { w }", "", "unknown type 'Widget'"},
        ScriptCase{"DefAnywhereIsGlobal", "def outer() { def inner() { 7 } } outer(); print(inner())", "7", nullptr},
        ScriptCase{"RedefinitionReplaces", "def f(a) { 1 } def f(a) { 2 } def f(a, b) { 3 } print(f(0)); print(f(0, 0))",
                     "2|3", nullptr},
        ScriptCase{"Recursion", "def fact(n) { if (n <= 1) { return 1 } n * fact(n - 1) } print(fact(10))", "3628800",
                     nullptr},
        ScriptCase{"WrongArity", "def f(a) { a } f(1, 2)", "", "no function 'f' takes 2 arguments"},
        ScriptCase{"MethodCallForm", "def twice(s) { s + s } print(\"ab\".twice()); print(\"abc\".size())", "abab|3",
                     nullptr},
        ScriptCase{"FunctionAsValue", "def f(a) { a + 1 } var g = f; print(g(1))", "2", nullptr},
        ScriptCase{"GlobalsSeenInFunctions", "global g = 5; var top = 6; def f() { g + top } print(f())", "11", nullptr},
        ScriptCase{"FunctionLocalsPrivate", "def f() { var hidden = 1 } f(); print(hidden)", "", "undefined name 'hidden'"},
        ScriptCase{"TryCatchFinally",
                     "try { throw(\"boom\") } catch (e) { print(\"caught \" + e) } finally { print(\"finally\") }",
                     "caught boom|finally", nullptr},
        ScriptCase{"NativeErrorCaught", "try { to_int(\"x1\") } catch (e) { print(e.what()) }",
                     "to_int: to_int: not a number: \"x1\"", nullptr},
        ScriptCase{"RuntimeErrorCaught", "try { 1 / 0 } catch (e) { print(e.what()) }", "division by zero", nullptr},
        ScriptCase{"FinallyWithoutCatch", "try { try { throw(1) } finally { print(\"f\") } } catch (e) { print(e) }",
                     "f|1", nullptr},
        ScriptCase{"ThrownValueUncaught", "throw(42)", "", "uncaught thrown value: 42"},
        ScriptCase{"ErrorRethrown", "try { 1 / 0 } catch (e) { throw(e) }", "", "division by zero"},
        ScriptCase{"BuiltIns", "print(to_string(12) + to_string(true)); print(to_int(\"-12\") + 1); print(size(\"héllo\"))",
                     "12true|-11|6", nullptr},
        ScriptCase{"SizeTMixesWithInt", "print(size(\"abc\") - 1); print(size(\"abc\") > 2)", "2|true", nullptr},
        ScriptCase{"UndefinedFunction", "nosuch(1)", "", "undefined function 'nosuch'"},
        ScriptCase{"EvalRefused", "eval(\"1\")", "", "'eval' is not supported"},
        ScriptCase{"UseRefused", "use(\"x.chai\")", "", "'use' is not supported"},
        ScriptCase{"LoadModuleRefused", "load_module(\"m\")", "", "'load_module' is not supported"},
        ScriptCase{"FloatsRefused", "var f = 1.5", "", "floating-point numbers are not supported"},
        ScriptCase{"VectorsRefused", "var v = [1, 2]", "", "vectors and maps are not supported"},
        ScriptCase{"MapsRefused", "var m = [\"a\": 1]", "", "vectors and maps are not supported"},
        ScriptCase{"ClassesRefused", "class A { }", "", "classes are not supported"},
        ScriptCase{"LambdasRefused", "var f = fun(x) { x }", "", "lambdas are not supported"},
        ScriptCase{"GuardsRefused", "def f(x) : x > 0 { x }", "", "function guards are not supported"},
        ScriptCase{"OperatorRefused", "var a = 1; a *= 2", "", "operator '*=' is not supported"},
        ScriptCase{"PostfixRefused", "var a = 1; a++", "", "postfix ++ is not supported"},
        ScriptCase{"SyntaxErrorLine", "print(1)\nprint(2\n", "1", "expected ')'"},
        ScriptCase{"UnterminatedString", "print(\"abc)", "", "unterminated string"},
        ScriptCase{"DeepNestingRefused", "var x = ((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((1",
                     "", "script nested too deeply"}),
    scriptCaseName);

// Limits end a runaway script with an ordinary error, and the engine stays usable after it.
struct LimitCase {
    const char* name;
    const char* source;
    const char* error;
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }


class ScriptLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ScriptLimit, EndsWithTheLimitError) {
    script::Engine engine(untimedLimits());
    const std::string error = runScript(engine, GetParam().source).error;
    EXPECT_EQ(error.substr(0, std::string(GetParam().error).size()), GetParam().error);
    EXPECT_EQ(runScript(engine, "print(\"alive\")").printed, "alive");
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ScriptLimit,
    ::testing::Values(LimitCase{"EndlessLoop", "while (true) { }", "step limit of 20000000 reached"},
                      LimitCase{"EndlessLoopInsideTry", "while (true) { try { while (true) { } } catch (e) { } }",
                                "step limit of 20000000 reached"},
                      LimitCase{"DeepRecursion", "def f(n) { f(n + 1) } f(0)", "call depth limit of 200 reached"},
                      LimitCase{"RecursionCaughtStillEnds", "def f(n) { try { f(n + 1) } catch (e) { } } f(0)",
                                "call depth limit of 200 reached"},
                      LimitCase{"StringDoubling", "var s = \"ab\"; while (true) { s += s }", "memory limit of 67108864 bytes reached"}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

TEST(ScriptLimits, TextOverTheLimitIsRefusedBeforeParsing) {
    script::ScriptLimits limits;
    limits.maxScriptBytes = 100;
    script::Engine engine(limits);
    const std::string text(101, ' ');
    EXPECT_THROW(engine.eval(text), script::ScriptError);
    EXPECT_NO_THROW(engine.eval(std::string(100, ' ')));
}

TEST(ScriptLimits, StepsCountAnewForEachCallFromTheHost) {
    script::ScriptLimits limits;
    limits.maxSteps = 2000;
    script::Engine engine(limits);
    engine.eval("global n = 0; def tick() { for (var i = 0; i < 100; ++i) { ++n } n }");
    const script::Value tick = engine.evalFunction("tick");
    for (int call = 0; call < 5; ++call) EXPECT_NO_THROW(engine.call(tick, {}));
    EXPECT_EQ(engine.eval("n").asInt(), 500);
}
