// The language as its reference runs it, part by part, each case a row: statements and line ends,
// argument passing and assignment, copies and references, dispatch (overloads, guards, method_missing,
// this), the prelude's functions and their argument orders, and the string, container and reflection
// functions. Outputs are what the language's own definition gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "admin/script/Engine.h"
#include "admin/script/ScriptCase.h"

namespace {

// Fixture for the table rows: each INSTANTIATE_TEST_SUITE_P below feeds it ScriptCase rows of a
// name, a script, the expected output and either nullptr or the expected error. In the rows, the
// output field holds the printed lines joined by '|', so two print calls that give 11 and 10 read
// "11|10". A row that fails keeps the lines printed before the failing line: in SmallForms, 7.5 %
// 2 fails only after "3|8|1.5|1" has been printed.
class ScriptReference : public ::testing::TestWithParam<ScriptCase> {};

// Each row gets its own engine, so nothing one script defines can reach another. That is what lets
// rows reuse the names f, C, V and M, and lets several rows each define their own swap, reset or
// to_string.
TEST_P(ScriptReference, PrintsOrFails) {
    // stepsOf builds its engines with the same untimedLimits(), so the cost rows count steps under
    // the same limits the reference rows run with.
    script::Engine engine(untimedLimits());
    // GetParam() returns the same row on both reads. expectOutcome gets the outcome of this one
    // run and the row that holds both the expected output and the expected error.
    expectOutcome(runScript(engine, GetParam().source), GetParam());
}

// A line end ends an expression statement unless the line stops where the expression cannot.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, ScriptReference,
    ::testing::Values(
        ScriptCase{"PrefixIncrementStartsAStatement", "var a = 1\nvar b = 10\na = b\n++a\nprint(a)\nprint(b)", "11|10", nullptr},
        ScriptCase{"MinusStartsAStatement", "var x = 5\nvar y = x\n-1\nprint(y)", "5", nullptr},
        ScriptCase{"ParenthesisStartsAStatement", "var f = 3\n(f)\nprint(f)", "3", nullptr},
        ScriptCase{"BracketStartsAStatement", "var v = 1\n[2, 3]\nprint(v)", "1", nullptr},
        ScriptCase{"BreakAfterABinaryOperator", "var s = 1 +\n  2 *\n  3\nprint(s)", "7", nullptr},
        ScriptCase{"BreakAfterAssignment", "var t =\n  4\nt +=\n  1\nprint(t)", "5", nullptr},
        ScriptCase{"BreaksInsideParentheses", "def add(a, b) { a + b }\nprint(add(\n  1,\n  2\n))\nprint((1\n + 2))", "3|3", nullptr},
        ScriptCase{"BreaksInsideBrackets", "var v = [\n  1,\n  2\n]\nprint(v)\nvar m = [\"a\":\n 1]\nprint(m[\"a\"])", "[1, 2]|1", nullptr},
        ScriptCase{"DotOnTheNextLineIsAnError", "var v = [1]\n.size()", "", "unexpected '.'"},
        ScriptCase{"TimesOnTheNextLineIsAnError", "var x = 2\n* 3", "", "unexpected '*'"},
        ScriptCase{"TwoExpressionsOnOneLine", "var a = 1 var b = 2", "", "two statements on one line need a ';'"},
        ScriptCase{"SemicolonsSeparate", "var a = 1; var b = 2; print(a + b)", "3", nullptr},
        ScriptCase{"ReturnAloneOnItsLine", "def f() { return\n 5 }\nprint(is_var_null(f()))", "true", nullptr},
        ScriptCase{"BlockCommentIsNoLineEnd", "var a = 1 /* one\n two */ + 2\nprint(a)", "3", nullptr},
        ScriptCase{"LineCommentEndsTheLine", "var a = 1 // note\n-1\nprint(a)", "1", nullptr},
        ScriptCase{"ElseAndCatchOnTheirOwnLines", "if (false) {\n print(1)\n}\nelse {\n print(2)\n}\ntry {\n throw(3)\n}\ncatch (e) {\n print(e)\n}", "2|3", nullptr},
        ScriptCase{"TernaryAcrossLines", "var x = true ?\n 1 :\n 2\nprint(x)", "1", nullptr},
        ScriptCase{"PostfixIncrementNeedsItsLine", "var i = 1\nvar j = i\n++j\nprint(i)\nprint(j)", "1|2", nullptr},
        ScriptCase{"CallOnTheNextLineIsNoCall", "def f() { 1 }\nvar g = f\n(2)\nprint(g())", "1", nullptr},
        ScriptCase{"InterpolationAcrossLines", "var n = 2\nprint(\"${n +\n 1} and ${[n,\n n]}\")", "3 and [2, 2]", nullptr},
        ScriptCase{"NestedStringsInInterpolation", "print(\"a${\"b${\"c${1 + 1}\"}\"}\")", "abc2", nullptr}),
    scriptCaseName);

// Parameters are the caller's variables; '=' writes into them; a declaration copies.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ScriptReference,
    ::testing::Values(
        ScriptCase{"SwapReachesTheCaller", "def swap(a, b) { var t = a; a = b; b = t }\nvar x = 1\nvar y = 2\nswap(x, y)\nprint(x)\nprint(y)", "2|1", nullptr},
        ScriptCase{"ResetReplacesTheCallersVector", "def reset(v) { v = [9] }\nvar w = [1, 2]\nreset(w)\nprint(w)", "[9]", nullptr},
        ScriptCase{"IncrementReachesTheCaller", "def bump(n) { ++n }\nvar k = 1\nbump(k)\nbump(k)\nprint(k)", "3", nullptr},
        ScriptCase{"AppendReachesTheCaller", "def more(s) { s += \"!\" }\nvar t = \"hi\"\nmore(t)\nprint(t)", "hi!", nullptr},
        ScriptCase{"ValuesStayTheCallers", "def f(a) { a = 5; a }\nprint(f(1))\nprint(f(1 + 1))", "5|5", nullptr},
        ScriptCase{"MethodThisIsTheVariable", "def int::twice() { this = this * 2 }\nvar n = 4\nn.twice()\nprint(n)", "8", nullptr},
        ScriptCase{"ElementArgumentSharesItsVector", "def reset(v) { v = [0] }\nvar m = [[1, 2]]\nreset(m[0])\nprint(m)", "[[0]]", nullptr},
        ScriptCase{"LocalCopyDoesNotReachTheCaller", "def f(a) { var b = a; b = 7 }\nvar x = 1\nf(x)\nprint(x)", "1", nullptr}),
    scriptCaseName);

// Declarations and '=' copy objects and vectors, while ':=' and '&' declarations make a second
// name for one variable. In ReferenceAssignment, ret := i binds ret to the loop variable itself,
// and the last ++i takes i to 100 before the test i < 100 ends the loop, so ret prints 100. In
// ValueAssignmentCopies, ret = i copies the value, so ret keeps the last value the body saw, 99.
// VectorAssignmentWritesInPlace shows that '=' on a vector writes into the variable, so the
// reference r sees [2, 3].
INSTANTIATE_TEST_SUITE_P(
    CopiesAndReferences, ScriptReference,
    ::testing::Values(
        ScriptCase{"DeclarationClonesAnObject", "class M { var v; def M() { this.v = 1 } }\nvar a = M()\nvar b = a\nb.v = 2\nprint(a.v)\nprint(b.v)", "1|2", nullptr},
        ScriptCase{"AssignmentClonesAnObject", "var a = Dynamic_Object()\na.v = 1\nvar b = Dynamic_Object()\nb = a\nb.v = 3\nprint(a.v)", "1", nullptr},
        ScriptCase{"ReferenceDeclarationSharesTheVariable", "var k = 1\nvar l := k\nl = 7\nprint(k)\nk = 9\nprint(l)", "7|9", nullptr},
        ScriptCase{"AmpersandDeclaration", "var k = 1\nauto &m = k\nm = 5\nprint(k)\nvar &n = k\n++n\nprint(k)", "5|6", nullptr},
        ScriptCase{"ReferenceAssignment", "var ret = 0\nfor (var i = 0; i < 100; ++i) { ret := i }\nprint(ret)", "100", nullptr},
        ScriptCase{"ValueAssignmentCopies", "var ret = 0\nfor (var i = 0; i < 100; ++i) { ret = i }\nprint(ret)", "99", nullptr},
        ScriptCase{"VectorAssignmentWritesInPlace", "var a = [1]\nvar r := a\na = [2, 3]\nprint(r)", "[2, 3]", nullptr},
        ScriptCase{"VectorDeclarationCopies", "var a = [1]\nvar b = a\nb.push_back(2)\nprint(a)\nprint(b)", "[1]|[1, 2]", nullptr},
        ScriptCase{"PushBackCopiesAnObject", "var o = Dynamic_Object()\no.x = 1\nvar v = []\nv.push_back(o)\nv[0].x = 2\nprint(o.x)", "1", nullptr}),
    scriptCaseName);

// Dispatch: overloads, guards, script operators, method_missing, this.
INSTANTIATE_TEST_SUITE_P(
    Dispatch, ScriptReference,
    ::testing::Values(
        ScriptCase{"OwnToStringPrints", "class M { var n; def M(x) { this.n = x } }\ndef to_string(M m) { \"M(\" + to_string(m.n) + \")\" }\nvar m = M(3)\nprint(m)\nprint([m, m])\nputs(m)\nprint(\"\")\nprint(to_string(m))\nprint(join([m], \"-\"))\nprint(\"${m}\")",
                   "M(3)|[M(3), M(3)]|M(3)|M(3)|M(3)|M(3)", nullptr},
        ScriptCase{"OwnToStringInsideAPairAndMap", "class P { def P() { } }\ndef to_string(P p) { \"p\" }\nprint(Pair(P(), 1))\nprint([\"k\": P()])", "<p, 1>|[<k, p>]", nullptr},
        ScriptCase{"VectorEquality", "print([1, 2] == [1, 2])\nprint([1, 2] != [1, 3])\nprint([1, [2, \"a\"]] == [1, [2, \"a\"]])\nprint([1] == [1, 2])\nprint([1, \"a\"] == [1, 1])", "true|true|true|false|false", nullptr},
        ScriptCase{"OwnUseFunction", "def use(x) { \"used \" + x }\nprint(use(\"it\"))\nclass T { def T() { } def use() { \"method\" } }\nprint(T().use())", "used it|method", nullptr},
        ScriptCase{"EngineUseRefused", "use(\"file.chai\")", "", "'use' is not available"},
        ScriptCase{"MethodMissingWithArguments", "def method_missing(int i, string name, Vector params) { to_string(i) + \".\" + name + to_string(params) }\nprint(5.bob(3, 4))", "5.bob[3, 4]", nullptr},
        ScriptCase{"MethodMissingForAnAttribute", "def method_missing(int i, string name) { \"no \" + name }\nprint(5.colour)", "no colour", nullptr},
        ScriptCase{"ThisInAnAttributeFunction", "var o = Dynamic_Object()\no.y = 3\no.f = fun(x) { x * this.y }\nprint(o.f(4))", "12", nullptr},
        ScriptCase{"DotWithoutParenthesesCalls", "print(\"abc\".size)\nprint([1, 2].size)", "3|2", nullptr},
        ScriptCase{"CallExistsChecksTheOperands", "print(call_exists(`+`, 1, \"a\"))\nprint(call_exists(`+`, 1, 2))\nprint(call_exists(`+`, \"a\", \"b\"))\nprint(call_exists(`-`, \"a\"))\nprint(call_exists(`==`, [1], [1]))", "false|true|true|false|true", nullptr},
        ScriptCase{"ScriptOperatorFirst", "class V { var x; def V(a) { this.x = a } }\ndef `==`(V a, V b) { a.x == b.x }\nprint(V(1) == V(1))\nprint(V(1) == V(2))\ndef `-`(V a) { V(-a.x) }\nprint((-V(2)).x)", "true|false|-2", nullptr},
        ScriptCase{"GuardsChooseAnOverload", "def kind(x) : x < 0 { \"neg\" }\ndef kind(x) { \"other\" }\nprint(kind(-1))\nprint(kind(1))", "neg|other", nullptr},
        ScriptCase{"TypedOverloadBeforeUntyped", "def f(x) { \"any\" }\ndef f(int x) { \"int\" }\nprint(f(1))\nprint(f(\"s\"))", "int|any", nullptr}),
    scriptCaseName);

// Objects and reflection.
INSTANTIATE_TEST_SUITE_P(
    Reflection, ScriptReference,
    ::testing::Values(
        ScriptCase{"IndexAnObjectByName", "var o = Dynamic_Object()\no.a = 1\nprint(o[\"a\"])\no[\"b\"] = 2\nprint(o.b)", "1|2", nullptr},
        ScriptCase{"GetTypeName", "class C { def C() { } }\nprint(get_type_name(C()))\nprint(get_type_name(Dynamic_Object()))\nprint(type_name(C()))\nprint(get_type_name(1))", "C||Dynamic_Object|int", nullptr},
        ScriptCase{"FunctionExists", "def mine() { }\nprint(function_exists(\"mine\"))\nprint(function_exists(\"print\"))\nprint(function_exists(\"nope\"))", "true|true|false", nullptr},
        ScriptCase{"ObjectIsItsClass", "class C { def C() { } }\nprint(is_type(C(), \"C\"))\nprint(C().is_type(\"Dynamic_Object\"))", "true|true", nullptr}),
    scriptCaseName);

// The prelude's functions with the prelude's argument orders and rules.
INSTANTIATE_TEST_SUITE_P(
    Prelude, ScriptReference,
    ::testing::Values(
        ScriptCase{"FoldlPassesItemThenTotal", "print(foldl([1, 2, 3], `-`, 0))\nprint(foldl([\"a\", \"b\", \"c\"], `+`, \"\"))", "2|cba", nullptr},
        ScriptCase{"SumAndProductAreDoubles", "print(sum([1, 2]))\nprint(type_name(sum([1])))\nprint(product([2, 3]))", "3|double|6", nullptr},
        ScriptCase{"ReduceFromTheFirstItem", "print(reduce([10, 2, 3], `-`))", "5", nullptr},
        ScriptCase{"OddAndEvenAsThePreludeHasThem", "print(odd(-3))\nprint(even(-4))\nprint(odd(3))\nprint(even(2l))\nprint(odd(3.0))", "false|true|true|true", "odd: cannot apply '%' to double and int"},
        ScriptCase{"MaxAndMinTakeTheSecondOnATie", "print(type_name(max(1, 1.0)))\nprint(type_name(min(1, 1.0)))\nprint(max(2, 1))\nprint(min(\"b\", \"a\"))", "double|double|2|a", nullptr},
        ScriptCase{"TakeWhileAndDropWhile", "print(take_while([1, 2, 5, 1], fun(x) { x < 3 }))\nprint(drop_while([1, 2, 5, 1], fun(x) { x < 3 }))\nprint(take_while(\"aab\", fun(c) { c == 'a' }))", "[1, 2]|[5, 1]|aa", nullptr},
        ScriptCase{"ZipWithAndCollate", "print(zip_with(`+`, [1, 2, 3], [10, 20]))\nprint(collate(1, \"a\"))\nprint(zip([1], [2]))", "[11, 22]|[1, a]|[[1, 2]]", nullptr},
        ScriptCase{"Trims", "print(\"[\" + \" \\t a b \\n\".trim() + \"]\")\nprint(\"[\" + \"  a \".ltrim() + \"]\")\nprint(\"[\" + \"  a \".rtrim() + \"]\")\nprint(\"[\" + \" a \".trim_end() + \"]\")", "[a b]|[a ]|[  a]|[ a]", nullptr},
        ScriptCase{"CaseAndBool", "print(to_upper(\"aB1\"))\nprint(to_lower(\"aB1\"))\nprint(to_bool(\"true\"))\nprint(to_bool(false))", "AB1|ab1|true|false", nullptr},
        ScriptCase{"BackInserter", "var v = [1]\nvar add = back_inserter(v)\nadd(2)\nadd(3)\nprint(v)", "[1, 2, 3]", nullptr},
        ScriptCase{"ConcatAndJoin", "print(concat([1], [2, 3]))\nprint(concat(\"ab\", \"cd\"))\nprint(join([1, \"a\", 2.5], \", \"))\nprint(join([], \"-\").size())", "[1, 2, 3]|abcd|1, a, 2.5|0", nullptr}),
    scriptCaseName);

// Each library function the other tables leave out, a row apiece: conversions of every numeric type,
// containers, strings and the reflection functions.
INSTANTIATE_TEST_SUITE_P(
    Library, ScriptReference,
    ::testing::Values(
        ScriptCase{"SignedConversions",
                   "print(type_name(char(65)))\nprint(to_char(66))\nprint(int8_t(300))\nprint(int16_t(70000))\nprint(int32_t(\"-5\"))\n"
                   "print(type_name(to_int16_t(1)))\nprint(type_name(to_int32_t(1)))\nprint(type_name(to_int64_t(1)))\nprint(type_name(long(1)))\n"
                   "print(type_name(to_long_long(1)))\nprint(type_name(float(1)))\nprint(double(\"1.5\"))",
                   "char|B|44|4464|-5|int16_t|int|int64_t|int64_t|long_long|float|1.5", nullptr},
        ScriptCase{"UnsignedConversions",
                   "print(uint8_t(257))\nprint(uint16_t(-1))\nprint(uint32_t(-1))\nprint(uint64_t(-1))\nprint(unsigned_long(2))\n"
                   "print(type_name(unsigned_long_long(1)))\nprint(to_uint8_t(\"255\"))\nprint(to_uint16_t(1))\nprint(to_uint32_t(1))\n"
                   "print(to_uint64_t(1))\nprint(to_unsigned_int(7))\nprint(to_unsigned_long_long(8))\nprint(type_name(to_size_t(3)))",
                   "1|65535|4294967295|18446744073709551615|2|unsigned_long_long|255|1|1|1|7|8|size_t", nullptr},
        ScriptCase{"ConversionOfTextSaturates", "print(to_uint8_t(\"256\"))\nprint(to_unsigned_int(\"-1\"))", "255|4294967295", nullptr},
        ScriptCase{"ContainerConstructorsAndViews",
                   "var v = Vector()\nv.push_back(2)\nv.push_front(1)\nprint(v)\nvar m = Map()\nm[\"b\"] = 2\nm[\"a\"] = 1\n"
                   "print(keys(m))\nprint(values(m))\nprint(length(\"abc\"))\nprint(length(v))",
                   "[1, 2]|[a, b]|[1, 2]|3|2", nullptr},
        ScriptCase{"FindLastNotOf", "print(\"abcxx\".find_last_not_of(\"x\"))\nprint(\"xx\".find_last_not_of(\"x\") == -1)", "2|true", nullptr},
        ScriptCase{"CloneCopies", "var v = [1]\nvar w = clone(v)\nw.push_back(2)\nprint(v)\nvar o = Dynamic_Object()\no.a = 1\nvar p = clone(o)\np.a = 2\nprint(o.a)",
                   "[1]|1", nullptr},
        ScriptCase{"TypeInfoMembers",
                   "var t = type(\"int\")\nprint(t.cpp_name())\nprint(t.cpp_bare_name())\nprint(t.is_type_const())\nprint(t.is_type_pointer())\n"
                   "print(t.is_type_reference())\nprint(t.is_type_void())\nprint(t.is_type_undef())\nprint(type(\"null\").is_type_undef())",
                   "int|int|false|false|false|false|false|true", nullptr},
        ScriptCase{"VariableQuestions",
                   "var n\nprint(is_var_const(1))\nprint(is_var_reference(1))\nprint(is_var_pointer(1))\nprint(is_var_undef(n))\nprint(is_var_null(n))",
                   "false|false|true|true|true", nullptr}),
    scriptCaseName);

// What the language's own unit tests pin beyond the tables above: numbers converted for typed parameters,
// objects and functions compared, a script's clone and compound operators, the place names, the prelude's
// comparisons and finds, globals made by name, and the reflection of functions, variables and attributes.
INSTANTIATE_TEST_SUITE_P(
    UnitTests, ScriptReference,
    ::testing::Values(
        ScriptCase{"NumbersConvertForTypedParameters", "def f(double d) { d / 2 }\nprint(f(3))\nvar x = 1\ndef h(double d) { d = 5.0 }\nh(x)\nprint(x)", "1.5|1", nullptr},
        ScriptCase{"AssignedNumbersKeepTheirType", "var i = 1\ni = 2.7\nprint(i)\nvar d = 1.5\nd = 2\nprint(type_name(d))\nvar k = 3\nk += 0.5\nprint(k)", "2|double|3", nullptr},
        ScriptCase{"ObjectsCompareByAttributes",
                   "class C { var x; def C() { this.x = 2 } }\nvar a = C()\nvar b = C()\nprint(a == b)\nb.x = 5\nprint(a == b)\na = b\nprint(a == b)\nb.x = 3\nprint(a != b)",
                   "true|false|true|true", nullptr},
        ScriptCase{"FunctionsCompare", "var f = `+`\nprint(f == `+`)\nprint(f == `-`)", "true|false", nullptr},
        ScriptCase{"DeclarationCallsNoScriptClone",
                   "global n = 0\nclass Wheel { def Wheel() { } }\ndef clone(Wheel w) { ++n; w }\nclass Car { var wheel; def Car() { this.wheel = Wheel() } }\n"
                   "var a = Car()\nprint(n)\nvar b = a\nprint(n)",
                   "0|0", nullptr},
        ScriptCase{"ScriptCompoundOperators",
                   "class V { var x; def V(n) { this.x = n } }\ndef `+=`(V a, V b) { a.x = a.x + b.x * 10; a }\nvar v = V(1)\nv += V(2)\nprint(v.x)\n"
                   "def string::`/=`(double d) { this = \"${this}/${d}\"; this }\nvar s = \"ab\"\ns /= 2\nprint(s)",
                   "21|ab/2", nullptr},
        ScriptCase{"PlaceNames",
                   "def f() { __FUNC__ }\nprint(f())\nprint(__LINE__)\nprint(__CLASS__)\nclass K { def K() { } def m() { __CLASS__ } }\nprint(K().m())\nprint(__FUNC__)",
                   "f|3|NOT_IN_CLASS|K|NOT_IN_FUNCTION", nullptr},
        ScriptCase{"SmallForms", "def f() { GLOBAL g = 3 }\nf()\nprint(g)\nvar x = var y = 4\nprint(x + y)\nprint(.5 + 1)\nprint(7 % 3)\n7.5 % 2",
                   "3|8|1.5|1", "cannot apply '%' to double and int"},
        ScriptCase{"TypeNamesAsValues", "print(int_type.name())\nprint(string_type == type(\"string\"))\nprint(type(\"nosuch\", false).is_type_undef())\ntype(\"nosuch\", true)",
                   "int|true|true", "type: unknown type 'nosuch'"},
        ScriptCase{"AttributesByNameAndCall",
                   "var o = Dynamic_Object()\no.a = 4\nprint(a(o))\nprint(o.has_attr(\"a\"))\nprint(o.has_attr(\"b\"))\nprint(o.get_attr(\"a\"))\n"
                   "def twice(x) { x * 2 }\nvar g = fun[twice](y) { twice(y) + 1 }\nprint(g(3))",
                   "4|true|false|4|7", nullptr},
        ScriptCase{"GlobalsAndReflection",
                   "var x = 1\nprint(type_name(get_objects()[\"x\"]))\nprint(get_functions()[\"print\"].get_arity())\nadd_global(3, \"gg\")\ndef f() { gg }\n"
                   "print(f())\nset_global(4, \"gg\")\nprint(f())\nadd_global(1, \"gg\")",
                   "int|1|3|4", "a global named 'gg' exists already"},
        ScriptCase{"PreludeComparisonsAndNew",
                   "print(lt(1, 2))\nprint(gt(\"a\", \"b\"))\nprint(eq([1], [1]))\nprint(eq(1, \"a\"))\nprint(lt(1, \"a\"))\nprint(new(1))\nprint(new(\"s\").size())\n"
                   "print(type_name(new(1.5)))\nprint(bool())\nvar p = Dynamic_Object()\np.a = 1\nvar q = Dynamic_Object()\nq.a = 1\nprint(eq(p, q))",
                   "true|false|true|false|true|0|0|double|false|false", nullptr},
        ScriptCase{"FindAndContainsInContainers",
                   "print(find([1, 2, 3], 2).front())\nprint(find([1, 2], 5).empty())\nprint(contains([1, 2, 3], 4, fun(a, b) { a + 1 == b }))\n"
                   "var m = [\"a\": 1]\nm.insert([\"a\": 5, \"b\": 2])\nprint(m[\"a\"] + m[\"b\"])",
                   "2|true|true|3", nullptr},
        ScriptCase{"VersionAndStringWriters", "print(version())\nprint(version_major())\nprint_string(\"a\")\nprintln_string(\"b\")", "5.8.6|5|ab", nullptr},
        ScriptCase{"AnnotationLinesJoin", "#a\n#b\ndef f() { }\nprint(f.get_annotation().size())", "6", nullptr},
        ScriptCase{"CatchGuardsInOrder",
                   "var r = []\nfor (var i = 2; i < 6; ++i) {\n  try { throw(i) } catch (e) : e < 2 { r.push_back(\"a\") } catch (e) : e < 4 { r.push_back(\"b\") } catch (e) { r.push_back(\"c\") }\n}\n"
                   "try { throw(3) } catch (e) : e < 3 { r.push_back(\"no\") } catch { r.push_back(\"any\") }\nprint(join(r, \"\"))",
                   "bbccany", nullptr},
        ScriptCase{"CallsBesideOtherExpressions",
                   "print([fun(x) { x * 2 }, fun(x) { x + 1 }][1](3))\nvar r = retro(range([1, 2, 3, 4]))\nr.pop_back()\nvar r2 = retro(r)\nr2.pop_front()\nprint(r.back())\nprint(r2.front())\n"
                   "class T { var n; def T() { this.n = 5 } def get() { var l = fun[this](x) { this.n + x }; l(1) } }\nprint(T().get())\nprint(eval(\"__FILE__\"))\nprint(eval(\"__LINE__\"))",
                   "4|2|3|6|__EVAL__|1", nullptr}),
    scriptCaseName);

// The documented costs, in steps: a throw and each frame it unwinds cost 2,000; a string costs a step per
// 64 bytes it makes.
struct CostCase {
    // Test name. The name generator at the Costs instantiation returns it unchanged, and PrintTo
    // prints only this field, so it must be a valid gtest name made only of letters, digits and
    // underscores.
    const char* name;
    std::string baseline;   // the same work without the part measured
    // The baseline plus the part being measured. Everything else must match the baseline so that
    // the step difference comes from that part alone, for example f(3) against f(0) with the same
    // f, or b = a + a against b = a.
    std::string measured;
    uint64_t least;         // the steps the measured part adds, at least
    // The gap between least and most leaves room for steps the measured code spends beyond the
    // documented cost, such as the extra calls f(3) makes. The rows use gaps of 10, 12 and 100
    // steps.
    uint64_t most;          // and at most
};
// gtest finds this overload through argument-dependent lookup, because it sits in the same
// namespace as CostCase. It uses it to show a failing row by its name instead of dumping the
// fields, two of which can hold scripts over 6,400 characters long.
void PrintTo(const CostCase& c, std::ostream* os) { *os << c.name; }

// Fixture for the step-count rows. It keeps no state; each measurement builds a fresh engine
// inside stepsOf.
class ScriptCost : public ::testing::TestWithParam<CostCase> {};

// Runs one script on a fresh engine and returns the steps it used. An error is recorded with
// EXPECT rather than ASSERT, since ASSERT needs a function that returns void. The count is
// therefore still returned, and the caller goes on to check the bounds as well.
uint64_t stepsOf(const std::string& text) {
    script::Engine engine(untimedLimits());
    // Only the outcome's error is looked at here; the printed output does not matter for a cost
    // row.
    const ScriptOutcome outcome = runScript(engine, text);
    // The failure message shows at most the first 200 characters of the script, because the string
    // rows carry literals of 6,400 characters.
    EXPECT_EQ(outcome.error, "") << text.substr(0, 200);
    // Read after runScript returns, so it covers the whole run of this script and nothing else,
    // since the engine was made in this call.
    return engine.stepsUsed();
}

// Both scripts must run without error, as stepsOf checks. Only the difference between the two step
// counts is judged against the row's bounds.
TEST_P(ScriptCost, AddsTheDocumentedSteps) {
    // Baseline first, then measured, each in its own stepsOf call and so on its own engine;
    // neither count includes the other's steps.
    const uint64_t base = stepsOf(GetParam().baseline);
    const uint64_t used = stepsOf(GetParam().measured);
    // The counts are unsigned, so if used were below base, used - base would wrap to a value near
    // 2^64 and the bounds would report nonsense. ASSERT stops the test before the subtraction
    // happens.
    ASSERT_GE(used, base);
    // For ThrowCostsTwoThousand the two scripts differ only in throw(1) against 1, so the
    // difference must land between 2,000 and 2,010.
    EXPECT_GE(used - base, GetParam().least);
    EXPECT_LE(used - base, GetParam().most);
}

// A script string literal with its quotes, holding 6,400 'a' characters. At a step per 64 bytes, a
// + a makes 12,800 bytes, and 12,800 / 64 = 200 steps, the lower bound of the string row. At a
// step per 8 bytes, the text of the vector holding it takes 6,400 / 8 = 800 steps, which is the
// text part of the 1,000 to 1,012 in the last row.
const std::string kText6400 = "\"" + std::string(6400, 'a') + "\"";

// Each row pairs a baseline with the same script plus one part, and the test checks the step
// difference. In EachUnwoundFrameCostsTwoThousand, f(3) recurses down to f(0) before the throw, so
// the throw passes three more frames than it does with f(0): 3 × 2,000 = 6,000. Up to 100 more
// steps are allowed for the three extra calls. ARuntimeErrorCostsLikeAThrow holds 1 / 0 to the
// same 2,000 to 2,010 as an explicit throw(1), so a runtime error caught by try is charged like a
// throw.
INSTANTIATE_TEST_SUITE_P(
    Costs, ScriptCost,
    ::testing::Values(
        CostCase{"ThrowCostsTwoThousand", "try { 1 } catch (e) { }", "try { throw(1) } catch (e) { }", 2000, 2010},
        CostCase{"EachUnwoundFrameCostsTwoThousand",
                 "def f(n) { if (n == 0) { throw(1) } f(n - 1) } try { f(0) } catch (e) { }",
                 "def f(n) { if (n == 0) { throw(1) } f(n - 1) } try { f(3) } catch (e) { }", 6000, 6100},
        CostCase{"ARuntimeErrorCostsLikeAThrow", "try { 1 } catch (e) { }", "try { 1 / 0 } catch (e) { }", 2000, 2010},
        CostCase{"AStringCostsAStepPer64Bytes", "var a = " + kText6400 + "; var b = a", "var a = " + kText6400 + "; var b = a + a", 200, 210},
        CostCase{"TextOfAValueCostsAStepPer8Bytes", "var v = [" + kText6400 + "]; var t = 1",
                 // 800 for the text, 200 for the string it becomes (made, then handed back by the host function)
                 "var v = [" + kText6400 + "]; var t = to_string(v)", 1000, 1012}),
    [](const ::testing::TestParamInfo<CostCase>& info) { return std::string(info.param.name); });

}  // namespace
