// The script language as a table of named cases: source, then output or error.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "admin/script/Engine.h"
#include "admin/script/ScriptCase.h"


// Parentheses nested far deeper than any thread's stack allows the parser to follow.
const std::string kDeepNesting = "var x = " + std::string(300000, '(') + "1";

// One expression of 2,000 operands (more than the parser once allowed), and its value printed.
std::string longChain() {
    // The loop runs for i from 1 to 1999, so with the leading 1 the expression has 2000 operands.
    // With a bound of 3 it would build "print(1 + 1 + 1)". The Semantics case LongOperatorChain
    // expects it to print "2000".
    std::string text = "print(1";
    for (int i = 1; i < 2000; ++i) text += " + 1";
    return text + ")";
}
// The LongOperatorChain case receives only kLongChain.c_str(), so the string must outlive the test
// parameters. A namespace-scope constant defined above the instantiations in this file is built
// before they read it and lives until exit. kDeepNesting is kept the same way for the same reason.
const std::string kLongChain = longChain();

// Ten instantiation prefixes share this fixture: Constructs, Values, Operators, Statements,
// Functions, Library, Numbers, Strings, Reflection and Semantics. The prefix is part of each
// test's full name, so repeated case names do not clash, for example CompoundAssignment,
// Conversions and ContainerMembers.
class ScriptLanguage : public ::testing::TestWithParam<ScriptCase> {};

// One body serves every ScriptCase. The case's source is the script, and the remaining fields are
// the printed text and the error it must produce.
TEST_P(ScriptLanguage, PrintsOrFails) {
    // A fresh engine per case keeps a def, global or class from one case out of every other case,
    // so each case can reuse names such as f or v.
    script::Engine engine(untimedLimits());
    // Expected output joins each print with '|'. For example, "print(1); print(2)" expects "1|2".
    expectOutcome(runScript(engine, GetParam().source), GetParam());
}

// Each ScriptCase is name, source, expected printed text and expected error, with nullptr for a
// script that must finish cleanly. Cases that give both still check the prints made before the
// failure: SyntaxErrorLine expects "1" and then "expected ')'". scriptCaseName turns the case's
// name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Constructs, ScriptLanguage,
    ::testing::Values(
        ScriptCase{"Comments", "// line\n/* block\n over lines */ print(1) /* after */", "1", nullptr},
        ScriptCase{"IntLiterals", "print(42); print(0x1F); print(-7); print(-2147483648); print(2147483647)",
                     "42|31|-7|-2147483648|2147483647", nullptr},
        ScriptCase{"IntLiteralTooBig", "print(18446744073709551616)", "", "integer literal out of range"},
        ScriptCase{"IntArithmeticWraps", "print(2147483647 + 1); print(7 / 2); print(-7 % 3); print(2 * 3 - 1)",
                     "-2147483648|3|-1|5", nullptr},
        ScriptCase{"DivisionByZero", "print(1 / 0)", "", "Arithmetic error: divide by zero"},
        ScriptCase{"ModuloByZero", "var z = 0; print(5 % z)", "", "Arithmetic error: divide by zero"},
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
        ScriptCase{"ConditionMustBeBool", "if (1) { print(1) }", "", "condition is an int, not a bool"},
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
        ScriptCase{"DefUnknownType", "def f(Widget w) { w }\nprint(f(Dynamic_Object(\"Widget\")).get_type_name())\nclass Later { def Later() { } }\n"
                   "def g(Later l) { 1 }\nprint(g(Later()))\nf(1)", "Widget|1", "no function 'f' takes (int)"},
        ScriptCase{"DefAnywhereIsGlobal", "def outer() { def inner() { 7 } } outer(); print(inner())", "7", nullptr},
        ScriptCase{"RedefinitionReplaces", "def f(a) { 1 } def f(a) { 2 } def f(a, b) { 3 } def f(int a) { 4 } print(f(\"s\")); print(f(0, 0)); print(f(0))",
                     "2|3|4", nullptr},
        ScriptCase{"Recursion", "def fact(n) { if (n <= 1) { return 1 } n * fact(n - 1) } print(fact(10))", "3628800",
                     nullptr},
        ScriptCase{"WrongArity", "def f(a) { a } f(1, 2)", "", "no function 'f' takes 2 arguments"},
        ScriptCase{"MethodCallForm", "def twice(s) { s + s } print(\"ab\".twice()); print(\"abc\".size())", "abab|3",
                     nullptr},
        ScriptCase{"FunctionAsValue", "def f(a) { a + 1 } var g = f; print(g(1))", "2", nullptr},
        ScriptCase{"GlobalsSeenInFunctions", "global g = 5; def f() { g + 6 } print(f())", "11", nullptr},
        ScriptCase{"TopLevelVarsNotSeenInFunctions", "var top = 6; def f() { top } print(top); f()", "6", "undefined name 'top'"},
        ScriptCase{"FunctionLocalsPrivate", "def f() { var hidden = 1 } f(); print(hidden)", "", "undefined name 'hidden'"},
        ScriptCase{"TryCatchFinally",
                     "try { throw(\"boom\") } catch (e) { print(\"caught \" + e) } finally { print(\"finally\") }",
                     "caught boom|finally", nullptr},
        ScriptCase{"NativeErrorCaught", "try { \"abc\".substr(9, 1) } catch (e) { print(type_name(e)) }",
                     "out_of_range", nullptr},
        ScriptCase{"RuntimeErrorCaught", "try { 1 / 0 } catch (e) { print(e.what()) }", "Arithmetic error: divide by zero", nullptr},
        ScriptCase{"FinallyWithoutCatch", "try { try { throw(1) } finally { print(\"f\") } } catch (e) { print(e) }",
                     "f|1", nullptr},
        ScriptCase{"ThrownValueUncaught", "throw(42)", "", "uncaught thrown value: 42"},
        ScriptCase{"ErrorRethrown", "try { 1 / 0 } catch (e) { throw(e) }", "", "Arithmetic error: divide by zero"},
        ScriptCase{"BuiltIns", "print(to_string(12) + to_string(true)); print(to_int(\"-12\") + 1); print(size(\"héllo\"))",
                     "12true|-11|6", nullptr},
        ScriptCase{"SizeTMixesWithInt", "print(size(\"abc\") - 1); print(size(\"abc\") > 2)", "2|true", nullptr},
        ScriptCase{"UndefinedFunction", "nosuch(1)", "", "undefined function 'nosuch'"},
        ScriptCase{"UseRefused", "use(\"x.chai\")", "", "'use' is not available: a script cannot load files or modules"},
        ScriptCase{"LoadModuleRefused", "load_module(\"m\")", "", "'load_module' is not available"},
        ScriptCase{"EvalFileRefused", "eval_file(\"/etc/passwd\")", "", "'eval_file' is not available"},
        ScriptCase{"SyntaxErrorLine", "print(1)\nprint(2\n", "1", "expected ')'"},
        ScriptCase{"UnterminatedString", "print(\"abc)", "", "unterminated string"},
        ScriptCase{"DeepNestingRefused", kDeepNesting.c_str(), "", "script nested too deeply"}),
    scriptCaseName);

// Limits end a runaway script with an ordinary error, and the engine stays usable after it.
struct LimitCase {
    // Used only for the test name and for PrintTo.
    const char* name;
    const char* source;
    // Only a prefix of the engine's message is compared, so the message may carry more text after
    // it.
    const char* error;
};
// googletest calls a PrintTo overload found next to the parameter type when it reports a
// parameter. This one makes a failure show the case's name rather than the struct's raw bytes.
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }


class ScriptLimit : public ::testing::TestWithParam<LimitCase> {};

// Each case runs a script that must be stopped by a limit, then checks on the same engine that a
// later script still runs.
TEST_P(ScriptLimit, EndsWithTheLimitError) {
    script::Engine engine(untimedLimits());
    const std::string error = runScript(engine, GetParam().source).error;
    // substr(0, n) keeps the first n characters of the message, where n is the length of the
    // expected text, and compares them. An empty or shorter message yields less than the expected
    // text, so the check fails. A message that goes on past "script nested too deeply" still
    // passes.
    EXPECT_EQ(error.substr(0, std::string(GetParam().error).size()), GetParam().error);
    // Reusing the engine that hit the limit is the point of this line: if the limit left the
    // engine unusable, "alive" would not be printed.
    EXPECT_EQ(runScript(engine, "print(\"alive\")").printed, "alive");
}

// In EndlessLoopInsideTry and RecursionCaughtStillEnds, the script's own catch (e) must not
// swallow the limit error, since the cases expect it to reach the host. In StringDoubling, s
// doubles in length on every pass (2, 4, 8 bytes and so on), so the memory limit ends it. Test
// names come straight from each case's name through the lambda, not from scriptCaseName.
INSTANTIATE_TEST_SUITE_P(
    Limits, ScriptLimit,
    ::testing::Values(LimitCase{"EndlessLoop", "while (true) { }", "step limit of 20000000 reached"},
                      LimitCase{"EndlessLoopInsideTry", "while (true) { try { while (true) { } } catch (e) { } }",
                                "step limit of 20000000 reached"},
                      LimitCase{"DeepRecursion", "def f(n) { f(n + 1) } f(0)", "script nested too deeply"},
                      LimitCase{"RecursionCaughtStillEnds", "def f(n) { try { f(n + 1) } catch (e) { } } f(0)",
                                "script nested too deeply"},
                      LimitCase{"StringDoubling", "var s = \"ab\"; while (true) { s += s }", "memory limit of 67108864 bytes reached"}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// The size check applies to the raw text given to eval.
TEST(ScriptLimits, TextOverTheLimitIsRefusedBeforeParsing) {
    script::ScriptLimits limits = untimedLimits();
    // With the limit at 100, exactly 100 bytes is still allowed and 101 is not, as the two evals
    // below show.
    limits.maxScriptBytes = 100;
    script::Engine engine(limits);
    const std::string text(101, ' ');
    // The text is nothing but spaces, so the throw comes from its length alone and not from
    // anything the parser could reject.
    EXPECT_THROW(engine.eval(text), script::ScriptError);
    // The same engine, given one byte less, accepts the text, which pins the boundary at
    // maxScriptBytes inclusive.
    EXPECT_NO_THROW(engine.eval(std::string(100, ' ')));
}

// The engine keeps n across eval and call, since the global defined by the first eval is read by
// the last one.
TEST(ScriptLimits, StepsCountAnewForEachCallFromTheHost) {
    script::ScriptLimits limits = untimedLimits();
    // Each call of tick runs the loop 100 times and must fit within this budget on its own; five
    // calls must all succeed.
    limits.maxSteps = 2000;
    script::Engine engine(limits);
    engine.eval("global n = 0; def tick() { for (var i = 0; i < 100; ++i) { ++n } n }");
    // evalFunction returns the script function as a Value the host can pass to call, with no
    // script text evaluated per call.
    const script::Value tick = engine.evalFunction("tick");
    // An empty argument list matches tick's zero parameters; each call is required not to throw.
    for (int call = 0; call < 5; ++call) EXPECT_NO_THROW(engine.call(tick, {}));
    // 5 calls times 100 increments gives 500, showing every call ran its loop to the end rather
    // than stopping early.
    EXPECT_EQ(engine.eval("n").asInt(), 500);
}

// Small programs per part of the language, with what they print.
INSTANTIATE_TEST_SUITE_P(
    Values, ScriptLanguage,
    ::testing::Values(
        ScriptCase{"Numbers",
                   "print(1.5); print(2e3); print(0x1F); print(1 + 2.5); print(7 / 2); print(7.0 / 2); print(-0.25 * 4);"
                   "print(type_name(1)); print(type_name(1.0)); print(type_name(size(\"ab\")))",
                   "1.5|2000|31|3.5|3|3.5|-1|int|double|size_t", nullptr},
        ScriptCase{"MixedArithmetic",
                   "print(size(\"abc\") + 1); print(type_name(size(\"abc\") + 1)); print(1 < 1.5); print(3 % 2 == 1);"
                   "print(10 - 2.5); print(1 / 0.0)",
                   "4|size_t|true|true|7.5|inf", nullptr},
        ScriptCase{"Chars", "var c = 'a'; print(c); print(type_name(c)); print(c + 1); print('\\n' == '\\n'); var s = \"x\" + 'y'; print(s)",
                   "a|char|98|true|xy", nullptr},
        ScriptCase{"Vectors",
                   "var v = [1, 2.5, \"three\", [4]]; print(v); print(v.size()); print(v[2]); print(v[3][0]);"
                   "var e = []; print(e.empty()); print(type_name(v))",
                   "[1, 2.5, three, [4]]|4|three|4|true|Vector", nullptr},
        ScriptCase{"Maps",
                   "var m = [\"b\": 2, \"a\": 1]; print(m); print(m[\"a\"]); m[\"c\"] = 3; print(m.size());"
                   "print(m.count(\"c\")); print(m.contains(\"z\")); print(type_name(m)); var e = [:]; print(e.size())",
                   "[<a, 1>, <b, 2>]|1|3|1|false|Map|0", nullptr},
        ScriptCase{"RangesAndPairs",
                   "print([1..5]); print([3..1].size()); var p = Pair(\"k\", 7); print(p); print(p.first); print(p.second)",
                   "[1, 2, 3, 4, 5]|0|<k, 7>|k|7", nullptr},
        ScriptCase{"StringInterpolation", "var v = [1, 2]; var d = 0.5; print(\"v=${v} d=${d} sum=${1 + 2}\")",
                   "v=[1, 2] d=0.5 sum=3", nullptr},
        ScriptCase{"FunctionsAsValues", "def twice(f, x) { f(f(x)) } def inc(x) { x + 1 } print(twice(inc, 1)); var g = inc; print(g(9))",
                   "3|10", nullptr},
        ScriptCase{"CopiesAndReferences",
                   "var a = [1]; var b = a; b.push_back(2); print(a.size()); var r := a; r.push_back(3); print(a);"
                   "def add(v) { v.push_back(9) } add(a); print(a)",
                   "1|[1, 3]|[1, 3, 9]", nullptr}),
    scriptCaseName);

// CompoundAssignment traces as follows: a=7, *=3 gives 21, /=2 gives 10 (integer division), %=4
// gives 2, <<=3 gives 16, >>=1 gives 8, |=1 gives 9, &=6 gives 0, ^=15 gives 15, and 1.5*2 prints
// "3". In IncrementForms the postfix forms print the old value: i++ prints 5 and leaves 6.
// CompoundTargetRunsOnce requires v[i++] to be evaluated once, so only v[0] changes and i ends at
// 1.
INSTANTIATE_TEST_SUITE_P(
    Operators, ScriptLanguage,
    ::testing::Values(
        ScriptCase{"Bitwise", "print(6 & 3); print(6 | 3); print(6 ^ 3); print(1 << 4); print(-16 >> 2); print(~0)",
                   "2|7|5|16|-4|-1", nullptr},
        ScriptCase{"CompoundAssignment",
                   "var a = 7; a *= 3; print(a); a /= 2; print(a); a %= 4; print(a); a <<= 3; print(a); a >>= 1; print(a);"
                   "a |= 1; print(a); a &= 6; print(a); a ^= 15; print(a); var d = 1.5; d *= 2; print(d)",
                   "21|10|2|16|8|9|0|15|3", nullptr},
        ScriptCase{"IncrementForms", "var i = 5; print(i++); print(i); print(++i); print(i--); print(--i); var v = [1]; v[0]++; print(v)",
                   "5|6|7|7|5|[2]", nullptr},
        ScriptCase{"TernaryAndLogic", "var x = 3; print(x > 2 ? \"big\" : \"small\"); print(!(x == 3) || x != 4); print(x < 0 ? 1 : x < 5 ? 2 : 3)",
                   "big|true|2", nullptr},
        ScriptCase{"IndexAssignment",
                   "var v = [1, 2, 3]; v[1] = 20; print(v); var m = [\"a\": [1]]; m[\"a\"].push_back(2); m[\"b\"] = \"x\"; print(m);"
                   "var s = \"hey\"; print(s[1])",
                   "[1, 20, 3]|[<a, [1, 2]>, <b, x>]|e", nullptr},
        ScriptCase{"CompoundTargetRunsOnce", "var v = [1, 2]; var i = 0; v[i++] += 10; print(v); print(i)", "[11, 2]|1", nullptr},
        ScriptCase{"IndexOutOfRange", "var v = [1]; print(v[1])", "", "index 1 out of range (size 1)"},
        ScriptCase{"MissingMapKeyIsAdded",
                   "var m = [\"a\": 1]; var x = m[\"b\"]; print(is_var_undef(x)); print(m.size()); print(m.count(\"b\"))",
                   "true|2|1", nullptr}),
    scriptCaseName);

// Switch falls through without break. name(2) sets "two", runs on into case (3), appends "+three"
// and stops there, giving "two+three". name(9) matches no case and takes default. In
// TryCatchTypedAndGuarded, 42 passes the guard e > 10 while 1 falls to the next int clause;
// finally prints "done" after every path.
INSTANTIATE_TEST_SUITE_P(
    Statements, ScriptLanguage,
    ::testing::Values(
        ScriptCase{"RangedFor",
                   "for (x : [1, 2, 3]) { if (x == 2) { continue } print(x) } for (kv : [\"a\": 1]) { print(kv.first + \"=\" + to_string(kv.second)) }"
                   "for (c : \"hi\") { print(c) } for (i : [1..10]) { if (i > 2) { break } print(i) }",
                   "1|3|a=1|h|i|1|2", nullptr},
        ScriptCase{"Switch",
                   "def name(n) { var r = \"\"; switch (n) { case (1) { r = \"one\"; break } case (2) { r = \"two\" } case (3) { r += \"+three\"; break }"
                   " default { r = \"many\" } } r } print(name(1)); print(name(2)); print(name(9))",
                   "one|two+three|many", nullptr},
        ScriptCase{"TryCatchTypedAndGuarded",
                   "def f(x) { try { throw(x) } catch (int e) : e > 10 { print(\"big \" + to_string(e)) } catch (int e) { print(\"int\") }"
                   " catch (string e) { print(\"string \" + e) } catch (e) { print(\"other\") } finally { print(\"done\") } }"
                   " f(42); f(1); f(\"s\"); f(1.5)",
                   "big 42|done|int|done|string s|done|other|done", nullptr},
        ScriptCase{"ReturnFromLoopAndTry", "def f() { for (var i = 0; i < 5; ++i) { try { if (i == 2) { return i } } finally { } } -1 } print(f())",
                   "2", nullptr},
        ScriptCase{"BreakOutsideLoop", "var a = 1;\nbreak", "", "'break' outside a loop or switch"},
        ScriptCase{"ContinueInFunctionOutsideLoop", "while (true) { def f() { continue } break }", "", "'continue' outside a loop"},
        ScriptCase{"ErrorLineNumbers", "var a = 1;\n\nvar b = [1];\nprint(b[5])", "", "index 5 out of range (size 1)"}),
    scriptCaseName);

// Guards traces as follows: fib(n) : n < 2 answers for 0 and 1, and the unguarded fib handles the
// rest, so fib(10) prints 55. In Lambdas, addK captures k, then k is set to 0 before the call, so
// addK(1) prints 1 rather than 11. Overloads are picked by parameter type, with the untyped g(x)
// taking 1.5.
INSTANTIATE_TEST_SUITE_P(
    Functions, ScriptLanguage,
    ::testing::Values(
        ScriptCase{"OverloadsByType",
                   "def g(int x) { \"int\" } def g(string x) { \"string\" } def g(x) { \"any\" } print(g(1)); print(g(\"a\")); print(g(1.5))",
                   "int|string|any", nullptr},
        ScriptCase{"Guards",
                   "def fib(n) : n < 2 { n } def fib(n) { fib(n - 1) + fib(n - 2) } print(fib(10));"
                   "def sign(x) : x > 0 { 1 } def sign(x) : x < 0 { -1 } print(sign(-3)); print(sign(4))",
                   "55|-1|1", nullptr},
        ScriptCase{"NoGuardPasses", "def f(x) : x > 0 { 1 } f(-1)", "", "no guard of function 'f' passes for (int)"},
        ScriptCase{"Lambdas",
                   "var add = fun(a, b) { a + b }; print(add(2, 3)); var k = 10; var addK = fun[k](x) { x + k }; k = 0; print(addK(1));"
                   "print([1, 2, 3].map(fun(x) { x * x }))",
                   "5|1|[1, 4, 9]", nullptr},
        ScriptCase{"MethodCallSyntax", "def greet(name, greeting) { greeting + \", \" + name } print(\"ann\".greet(\"hi\")); print([3, 1].size())",
                   "hi, ann|2", nullptr},
        ScriptCase{"Classes",
                   "class Counter { var count; var step; def Counter() { this.count = 0; this.step = 1 }"
                   " def Counter(s) { this.count = 0; this.step = s } def bump() { this.count += this.step; this } }"
                   " var c = Counter(5); c.bump(); c.bump(); print(c.count); print(type_name(c)); print(get_type_name(c)); print(Counter().bump().count)",
                   "10|Dynamic_Object|Counter|1", nullptr},
        ScriptCase{"ClassPiecesOutside",
                   "class Point { var x; def Point(a) { this.x = a } } attr Point::y; def Point::sum() { this.x + 1 }"
                   " def describe(Point p) { \"point \" + to_string(p.x) } var p = Point(4); p.y = 2; print(p.sum()); print(p.y); print(describe(p))",
                   "5|2|point 4", nullptr},
        ScriptCase{"UnknownAttribute", "class A { var a; def A() { } } var x = A(); print(x.b.is_var_undef())\n"
                   "x.set_explicit(true); x.c", "true", "no attribute 'c' in A"}),
    scriptCaseName);

// StringMembers works on t = "hello world": find("o") is 4, rfind("o") is 7, find_first_of("lw")
// is 2 and find_last_of("lo") is 9. find_first_not_of("hel") is 4. s.trim_start() drops the two
// leading spaces of the 15-character s, leaving 13. ContainerMembers works on v: [1, 2, 3] plus
// push_back(4) and pop_back() gives back [1, 2, 3]. insert_at(0, 0) then gives [0, 1, 2, 3], and
// erase_at(1) gives [0, 2, 3].
INSTANTIATE_TEST_SUITE_P(
    Library, ScriptLanguage,
    ::testing::Values(
        ScriptCase{"Conversions",
                   "print(to_string(1.25)); print(to_int(\"42\") + 1); print(to_int(3.9)); print(to_double(\"2.5\") * 2); print(to_double(1));"
                   "print(int(7.2)); print(to_string([1]))",
                   "1.25|43|3|5|1|7|[1]", nullptr},
        ScriptCase{"StringMembers",
                   "var s = \"  hello world  \"; var t = s.trim(); print(t); print(t.size()); print(t.substr(6, 5)); print(t.find(\"o\"));"
                   "print(t.rfind(\"o\")); print(t.find_first_of(\"lw\")); print(t.find_last_of(\"lo\")); print(t.find_first_not_of(\"hel\"));"
                   "print(t.find(\"zz\") == -1); print(s.trim_start().size()); print(t.substr(6))",
                   "hello world|11|world|4|7|2|9|4|true|13|world", nullptr},
        ScriptCase{"ContainerMembers",
                   "var v = [1, 2, 3]; v.push_back(4); v.pop_back(); v.insert_at(0, 0); v.erase_at(1); print(v); print(v.front());"
                   "print(v.back()); var m = [\"a\": 1]; m.erase(\"a\"); print(m.empty()); v.clear(); print(v.size())",
                   "[0, 2, 3]|0|3|true|0", nullptr},
        ScriptCase{"Functional",
                   "var v = [1, 2, 3, 4]; print(v.filter(odd)); print(v.foldl(fun(a, b) { a + b }, 0)); print(sum(v)); print(product(v));"
                   "print(v.take(2)); print(v.drop(3)); print(v.reverse()); print(concat([1], [2])); print(v.join(\"-\"));"
                   "print(zip([1, 2], [\"a\", \"b\"])); print(generate_range(2, 4)); var n = 0; for_each(v, fun(x) { print(x) })",
                   "[1, 3]|10|10|24|[1, 2]|[4]|[4, 3, 2, 1]|[1, 2]|1-2-3-4|[[1, a], [2, b]]|[2, 3, 4]|1|2|3|4", nullptr},
        ScriptCase{"TypesAndEval",
                   "print(is_type(1, \"int\")); print(1.is_type(\"string\")); print(eval(\"var q = 2; q * 21\")); puts(\"a\"); puts(\"b\\n\"); print(\"c\")",
                   "true|false|42|ab|c", nullptr},
        ScriptCase{"EvalErrorCaught", "try { eval(\"1 +\") } catch (e) { print(\"bad\") }", "bad", nullptr},
        ScriptCase{"PopEmpty", "var v = []; v.pop_back()", "", "pop_back: the Vector is empty"},
        ScriptCase{"SubstrPastEnd", "\"abc\".substr(4, 1)", "", "substr: position 4 past the end"}),
    scriptCaseName);

// ScriptError takes a message, a source name and a line, and what() adds only the parts that are
// present: an empty source and a line of 0 each leave their part out.
TEST(ScriptErrors, TextNamesSourceAndLineOnlyWhenKnown) {
    EXPECT_STREQ(script::ScriptError("m", "", 0).what(), "m");
    EXPECT_STREQ(script::ScriptError("m", "", 3).what(), "m at line 3");
    EXPECT_STREQ(script::ScriptError("m", "doc", 0).what(), "m in doc");
    EXPECT_STREQ(script::ScriptError("m", "doc", 2).what(), "m at doc:2");
    script::Engine engine(untimedLimits());
    // The FAIL inside the try makes the test fail if call returns normally; only a ScriptError
    // thrown by call reaches the catch.
    try {
        // An int Value is not callable, and the empty argument list rules out an arity mismatch as
        // the cause.
        engine.call(script::Value::ofInt(1), {});
        FAIL() << "no error";
    } catch (const script::ScriptError& e) {
        // No source or line is attached when the host calls a value directly, so the text is the
        // bare message, as in the first case above.
        EXPECT_STREQ(e.what(), "call of a value that is not a function");
    }
}

// Operators as function values, number literals and the numeric types with their conversions and rules.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ScriptLanguage,
    ::testing::Values(
        ScriptCase{"OperatorsAsValues",
                   "var f = `+`; print(f(1, 2)); print(foldl([1, 2, 3], `+`, 0)); def callfunc(g, l, r) { g(l, r) }"
                   " print(callfunc(`*`, 3, 2)); print(`<`(1, 2)); print(`-`(5)); var p = `+`; print(p(\"a\", \"b\"))",
                   "3|6|6|true|-5|ab", nullptr},
        ScriptCase{"OperatorDefinedForAClass",
                   "class V { var x; def V(a) { this.x = a } } def `+`(V a, V b) { V(a.x + b.x) } var v = V(1) + V(2); print(v.x);"
                   " var w = V(5); w += V(1); print(w.x)",
                   "3|6", nullptr},
        ScriptCase{"IntegerLiterals",
                   "print(0b101); print(017); print(0x1F); print(0); print(10u); print(type_name(10u)); print(type_name(10l));"
                   " print(type_name(10ul)); print(type_name(10LL)); print(type_name(10ull)); print(type_name(1.5f)); print(1.5f)",
                   "5|15|31|0|10|uint32_t|int64_t|size_t|long_long|unsigned_long_long|float|1.5", nullptr},
        ScriptCase{"LiteralsWidenPastInt",
                   "print(3000000000); print(type_name(3000000000)); print(10000000000); print(type_name(2147483647));"
                   " print(type_name(0xFFFFFFFF)); print(-2147483648); print(18446744073709551615); print(-3000000000);"
                   " print(type_name(-5l)); print(-9223372036854775807l - 1)",
                   "3000000000|int64_t|10000000000|int|uint32_t|-2147483648|18446744073709551615|-3000000000|int64_t|-9223372036854775808",
                   nullptr},
        ScriptCase{"BadOctalDigit", "print(019)", "", "digit '9' in an octal literal"},
        ScriptCase{"UnknownSuffix", "print(12x)", "", "unknown number suffix"},
        ScriptCase{"Conversions",
                   "print(to_float(\"1.5\") + 1); print(type_name(to_float(1))); print(to_long(\"-5\")); print(type_name(to_unsigned_long(3)));"
                   " print(to_int(3.9)); print(unsigned_int(-1)); print(type_name(long_long(1))); print(to_double(\"2.5\"));"
                   " print(size_t(-1) == -1); print(to_int8_t(300)); print(type_name(int64_t(1)))",
                   "2.5|float|-5|size_t|3|4294967295|long_long|2.5|true|44|int64_t", nullptr},
        ScriptCase{"ConversionOutOfRange", "print(to_int(\"99999999999\"))\nprint(to_int(\"-99999999999\"))", "2147483647|-2147483648", nullptr},
        ScriptCase{"MixedTypes",
                   "print(type_name(1 + 1l)); print(type_name(1u + 1)); print(1u - 2); print(type_name(1.5f + 1));"
                   " print(type_name(1.5f + 1.0)); print(type_name(2l + 1u)); print(type_name(1ll + 1ul)); print(type_name('a' + 'b'));"
                   " print(7l / 2); print(2147483647 + 1); print(2147483647l + 1); print(-1 < 1u); print(1.5f == 1.5); print(1l << 40)",
                   "int64_t|uint32_t|4294967295|float|double|int64_t|size_t|int|3|-2147483648|2147483648|false|true|1099511627776",
                   nullptr},
        ScriptCase{"IncrementKeepsTheType",
                   "var f = 1.5f; ++f; print(type_name(f)); var c = 'a'; c++; print(c); var u = 0u; --u; print(u)",
                   "float|b|4294967295", nullptr},
        ScriptCase{"LongDivisionByZero", "var z = 0l; print(5l / z)", "", "Arithmetic error: divide by zero"}),
    scriptCaseName);

// Strings: element assignment, members, methods added to built-in types, a string as a range.
INSTANTIATE_TEST_SUITE_P(
    Strings, ScriptLanguage,
    ::testing::Values(
        ScriptCase{"ElementAssignment", "var s = \"abc\"; var t = s; s[1] = 'X'; print(s); print(t); var v = [\"ab\"]; v[0][0] = 'z'; print(v)",
                   "aXc|abc|[zb]", nullptr},
        ScriptCase{"ElementNeedsAChar", "var s = \"abc\"; s[0] = 1", "", "a string's element takes a char, not an int"},
        ScriptCase{"Members",
                   "var s = \"  hi  \"; print(\"[\" + s.lstrim() + \"]\"); print(\"[\" + s.rtrim() + \"]\"); var t = \"ab\"; t.push_back('c');"
                   " print(t); push_back(t, 'd'); print(t); t.clear(); print(t.empty()); print(\"xy\".c_str()); print(\"xy\".data())",
                   "[hi  ]|[  hi]|abc|abcd|true|xy|xy", nullptr},
        ScriptCase{"MethodsOnBuiltInTypes",
                   "def string::shout() { this + \"!\" } print(\"hey\".shout()); def int::twice() { this * 2 } print(21.twice());"
                   " def Vector::second_item() { this[1] } print([7, 8].second_item())",
                   "hey!|42|8", nullptr},
        ScriptCase{"MethodOnBuiltInTypeChecksIt", "def string::shout() { this + \"!\" } 1.shout()", "", "no function 'shout' takes (int)"},
        ScriptCase{"StringAsRange",
                   "print(\"abc\".map(fun(c) { to_int(c) })); print(\"hello\".filter(fun(c) { c != 'l' })); print(reverse(\"abc\"));"
                   " for_each(\"ab\", fun(c) { print(c) }); print(take(\"hello\", 2))",
                   "[97, 98, 99]|heo|cba|a|b|he", nullptr}),
    scriptCaseName);

// Annotations, the object model, functions as values, the rest of the prelude and exceptions.
INSTANTIATE_TEST_SUITE_P(
    Reflection, ScriptLanguage,
    ::testing::Values(
        ScriptCase{"Annotations",
                   "#A function that greets\ndef greet() { \"hi\" }\nprint(greet.get_annotation()); def plain() { } print(plain.get_annotation().size());"
                   "\n# only a note\nprint(1)",
                   "#A function that greets||0|1", nullptr},
        ScriptCase{"DynamicObject",
                   "var o = Dynamic_Object(); o.name = \"box\"; o.size = 3; print(o.name); print(type_name(o)); print(o.get_attrs().size());"
                   " class P { var x; def P() { this.x = 1 } } var p = P(); p.extra = 5; print(p.extra)",
                   "box|Dynamic_Object|2|5", nullptr},
        ScriptCase{"SetExplicit",
                   "var o = Dynamic_Object(); o.a = 1; o.set_explicit(true); print(o.is_explicit()); o.a = 2; print(o.a); o.b = 3", "",
                   "'b' is not an attribute of Dynamic_Object"},
        ScriptCase{"Types",
                   "print(type(\"int\").name()); print(is_type(1, type(\"int\"))); print(type_match(1, 2)); print(type_match(1, 1.0));"
                   " print(get_type_info(\"s\").name()); print(get_type_info(1.5).bare_equal(type(\"double\"))); var u; print(is_var_undef(u));"
                   " print(is_var_undef(1)); print(type(\"long\").is_type_arithmetic())",
                   "int|true|true|false|string|true|true|false|true", nullptr},
        ScriptCase{"UnknownType", "type(\"Nope\")", "", "type: unknown type 'Nope'"},
        ScriptCase{"DumpObject", "class P { var x; def P() { this.x = 7 } } dump_object(P())\nvar v = [1]\ndump_object(v)", "Dynamic_Object|Vector", nullptr},
        ScriptCase{"Bind",
                   "def add3(a, b, c) { a + b * c } var f = bind(add3, _, 2, 10); print(f(1)); print(f.get_arity()); var g = bind(`-`, 10, _);"
                   " print(g(3)); print(bind(add3, 1, 2, 3)())",
                   "21|1|7|7", nullptr},
        ScriptCase{"FunctionIntrospection",
                   "def f(int a, b) : a > 0 { a } print(f.get_arity()); print(f.get_param_types().map(fun(t) { t.name() })); print(f.has_guard());"
                   " var g = f.get_guard(); print(g(1, 0)); print(g(-1, 0)); def h(x) { x } print(h.has_guard());"
                   " def k(int x) { 1 } def k(string x) { 2 } print(k.get_contained_functions().size()); print(`+`.get_arity()); print(k.get_arity())",
                   "2|[Object, int, Object]|true|true|false|false|2|-1|1", nullptr},
        ScriptCase{"NoGuardToGet", "def h(x) { x } h.get_guard()", "", "get_guard: the function has no guard"},
        ScriptCase{"CallAndCallExists",
                   "def two(a, b) { a * b } print(call(two, [3, 4])); print(call_exists(two, 1, 2)); print(call_exists(two, 1));"
                   " def pos(x) : x > 0 { x } print(call_exists(pos, -1)); print(call_exists(pos, 1))",
                   "12|true|false|false|true", nullptr},
        ScriptCase{"RangesRetroReduce",
                   "print(range([1, 2, 3]).front()); var r = range([1, 2, 3]); r.pop_front(); print(r.front()); print(r.back()); print(retro([1, 2, 3]));"
                   " print(reduce([1, 2, 3, 4], `+`)); print(retro(range(\"ab\")).front()); print(range([]).empty()); for (x : retro(r)) { print(x) }",
                   "1|2|3|[3, 2, 1]|10|b|true|3|2", nullptr},
        ScriptCase{"ReduceOfNothing", "reduce([], `+`)", "", "reduce: needs two items at least, not 0"},
        ScriptCase{"ReduceOfOne", "reduce([5], `+`)", "", "reduce: needs two items at least, not 1"},
        ScriptCase{"ContainerMembers",
                   "var v = [1]; v.push_back_ref([2]); v.insert_ref_at(0, 0); print(v); var m = [\"a\": 1]; m.insert(Pair(\"b\", 2));"
                   " m.insert(Pair(\"a\", 9)); print(m); print(odd(3)); print(even(4l)); print(abs(-2.5)); print(max(1, 2.5)); print(min(\"b\", \"a\"))",
                   "[0, 1, [2]]|[<a, 1>, <b, 2>]|true|true|2.5|2.5|a", nullptr},
        ScriptCase{"RuntimeError", "try { throw(runtime_error(\"bad\")) } catch (e) { print(e.what()); print(type_name(e)) }",
                   "bad|runtime_error", nullptr},
        ScriptCase{"CatchByType",
                   "def t(x) { try { throw(x) } catch (runtime_error e) { print(\"runtime \" + e.what()) } catch (int i) { print(\"int\") }"
                   " catch (e) { print(\"other\") } } t(runtime_error(\"r\")); t(3); t(\"s\"); try { 1 / 0 } catch (arithmetic_error e) { print(\"arith\") }"
                   " try { [1].at(5) } catch (out_of_range e) { print(\"range\") } try { nosuch() } catch (eval_error e) { print(\"eval\") }"
                   " try { throw(runtime_error(\"x\")) } catch (exception e) { print(\"base\") }",
                   "runtime r|int|other|arith|range|eval|base", nullptr},
        ScriptCase{"UncaughtRuntimeError", "throw(runtime_error(\"gone wrong\"))", "", "gone wrong"}),
    scriptCaseName);

// Where the language differs from what the interpreter once did, and the more permissive forms it keeps.
INSTANTIATE_TEST_SUITE_P(
    Semantics, ScriptLanguage,
    ::testing::Values(
        ScriptCase{"LambdaSharesItsCapture", "var x = 1; var f = fun[x]() { ++x }; f(); print(x); x = 10; print(f())", "2|11", nullptr},
        ScriptCase{"CounterClosure",
                   "def counter() { var n = 0; return fun[n]() { ++n } } var c = counter(); print(c()); print(c()); print(c()); var d = counter(); print(d())",
                   "1|2|3|1", nullptr},
        ScriptCase{"RedeclarationIsAnError", "var a = 1; var a = 2", "", "variable 'a' is already declared in this scope"},
        ScriptCase{"RedeclarationInAFunctionScope", "def f() { var b = 1; var b = 2 } f()", "", "variable 'b' is already declared"},
        ScriptCase{"ShadowingInAnInnerScope", "var a = 1; { var a = 2; print(a) } def f(a) { var a = 3; a } print(f(0)); print(a)",
                   "2|3|1", nullptr},
        ScriptCase{"PermissiveFormsKept", "var i = 0; i++; print(i); for (x : [1, 2]) { print(x) } for (var y : \"ab\") { print(y) }",
                   "1|1|2|a|b", nullptr},
        ScriptCase{"RecursionOfAThousandLevels",
                   "def depth(n) { if (n == 0) { return 0 } 1 + depth(n - 1) } print(depth(1000)); def fact(n) { n <= 1 ? 1l : n * fact(n - 1) } print(fact(20))",
                   "1000|2432902008176640000", nullptr},
        ScriptCase{"LongOperatorChain", kLongChain.c_str(), "2000", nullptr}),
    scriptCaseName);

// The output is checked for a host function added from C++ and a function defined by the script,
// both listed together.
TEST(ScriptSystem, DumpSystemListsTheTypesAndEveryFunctionWithItsParameters) {
    script::Engine engine(untimedLimits());
    // Twice is a C++ lambda taking an int, so its listing shows the parameter as int, taken from
    // the host signature.
    engine.addFunction("Twice", [](int x) { return 2 * x; });
    // The script's only output is whatever dump_system prints, and greet's typed parameter is
    // meant to appear as string.
    const ScriptOutcome outcome = runScript(engine, "def greet(string who) { who } dump_system()");
    // ASSERT stops the test here, so the searches below never run against the output of a failed
    // script.
    ASSERT_EQ(outcome.error, "");
    // Wrapping the output in '|' gives every line a separator on both sides, so each expected
    // entry matches a whole line and not the start or end of a longer one.
    const std::string lines = "|" + outcome.printed + "|";
    // Position 0 requires the listing to begin with the types section, before any function.
    EXPECT_EQ(outcome.printed.find("Registered Types:|"), 0u);
    // The untyped parameters of print and `+` are listed as Object, and every return type in these
    // entries is listed as Object, including Twice's.
    for (const char* expected : {"|  unsigned_long|", "|  Dynamic_Object|", "|Functions:|", "|  Object print(Object)|",
                                 "|  Object greet(string)|", "|  Object Twice(int)|", "|  Object `+`(Object, Object)|"}) {
        EXPECT_NE(lines.find(expected), std::string::npos) << expected;
    }
}
