// The language as its reference implementation runs it, each expected output what that implementation
// itself printed for the same text: globals, container equality, NaN, the library's error types, text to
// number conversions, escapes, objects and their type names, type names of the numeric types,
// method_missing, ranges, the type constructors, JSON.
#include <gtest/gtest.h>

#include "admin/script/Engine.h"
#include "admin/script/ScriptCase.h"

namespace {

// Fixture with no state of its own: it only binds the ScriptCase parameter. The four
// INSTANTIATE_TEST_SUITE_P blocks below (Library, MethodMissing, RangesTypesAndJson,
// ReferenceFaultsMended) all attach their tables to it. Each case's test name is taken straight
// from its name field through scriptCaseName, so a name may hold only letters, digits and
// underscores, and must not repeat within one block, or gtest refuses the instantiation. The same
// name may appear in two blocks, because the block's prefix (for example "Library/") is part of
// the full test name.
class ScriptConformance : public ::testing::TestWithParam<ScriptCase> {};

// One test body serves every case in all four blocks, and it builds a new Engine for each case.
// Globals, classes, and overloads of method_missing, `[]` or generate_range that one script
// defines therefore never reach another. The tables rely on that: MethodMissingOfAPlainValue,
// MethodMissingByTypeAndArity and PrintAsksMethodMissingForWhatHasNoText each define
// method_missing for different types and arities. With one shared engine, the earlier definitions
// would answer the later cases' calls and change what they print.
TEST_P(ScriptConformance, PrintsAsTheReference) {
    // untimedLimits keeps every default limit but sets maxMillis to 0. Only the step, memory,
    // output and string limits can then end a case, and which of them does never depends on the
    // machine's speed. The cases still have to fit under those defaults. For example,
    // ContainersNestedDeepPrintInFull builds and prints a Vector nested 41 deep (one level from
    // [1] plus 40 wrappings) and a Map nested 35 deep (1 plus 34). Its expected text is only
    // reached if that work stays inside the default step and output budgets.
    script::Engine engine(untimedLimits());
    // runScript installs a print handler that appends each printed line to `printed`, adding a '|'
    // first only when `printed` is already non-empty. It then evaluates the source under the name
    // "case", stores a thrown ScriptError's message as `error`, and swaps in a no-op handler. So
    // "6|7|0" in GlobalNamesTheExistingGlobal is three print calls. An empty line printed first
    // leaves no mark, while a later empty line shows as a doubled '|', as in FromJsonErrors. When
    // a case names an error, expectOutcome compares only the message's start and ignores `output`;
    // otherwise the error must be empty and the printed text must match exactly.
    expectOutcome(runScript(engine, GetParam().source), GetParam());
}

// Sources and expected outputs pass through two layers of escapes: the C++ literal first, then the
// script's own. In HexadecimalAndOctalEscapes, the C++ text "\\x41" hands the script \x41 inside
// script quotes, which the script reads as A, so the expected line is A; a C++ \" is just a quote
// mark to the script. Adjacent literals join with nothing between them, so an expected output
// continued onto the next literal must carry its own '|', as in TypeConstructors, where "...|[1]"
// meets "|[<k, 2>]|...". A nullptr fourth field means the case must end without any error.
INSTANTIATE_TEST_SUITE_P(
    Library, ScriptConformance,
    ::testing::Values(
        ScriptCase{"GlobalNamesTheExistingGlobal",
                   "global hits = 5; def touch() { global hits; hits += 1; hits }\nprint(touch()); print(touch())\n"
                   "def reset() { global hits = 0 }\nreset(); print(hits)",
                   "6|7|0", nullptr},
        ScriptCase{"MapsCompareEntryByEntry",
                   "print([\"a\":1] == [\"a\":1])\nprint([\"a\":1] == [\"a\":2])\nprint([\"a\":1] == [\"b\":1])\n"
                   "print([\"a\":1] == [\"a\":1.0])\nprint([\"a\":[1]] == [\"a\":[1]])\nprint([\"a\":[\"b\":1]] == [\"a\":[\"b\":1]])\n"
                   "print(Map() == Map())\nprint([[\"k\":\"v\"]] == [[\"k\":\"v\"]])",
                   "true|false|false|true|true|true|true|true", nullptr},
        ScriptCase{"NaNIsUnequalToItself",
                   "var n = 0.0/0.0; print(n == n); print(n != n)\nprint(n < 1.0); print(n >= n); print(1.5 <= 1.5)",
                   "false|true|false|false|true", nullptr},
        ScriptCase{"IndexOutOfRangeIsAnOutOfRange",
                   "var v = [1]\ntry { v[5] } catch (out_of_range e) { print(type_name(e)) }\n"
                   "try { v[-1] } catch (out_of_range e) { print(\"negative\") }\n"
                   "try { \"abc\"[5] } catch (out_of_range e) { print(\"string\") }\n"
                   "try { [\"a\":1].at(\"x\") } catch (out_of_range e) { print(\"map\") }\n"
                   "try { \"abc\".substr(9, 1) } catch (out_of_range e) { print(\"substr\") }",
                   "out_of_range|negative|string|map|substr", nullptr},
        ScriptCase{"InsertAndEraseAtPastTheEndAreRuntimeErrors",
                   "var v = [1]\ntry { v.erase_at(5) } catch (runtime_error e) { print(type_name(e)) }\n"
                   "try { v.insert_at(5, 1) } catch (runtime_error e) { print(type_name(e)) }",
                   "runtime_error|runtime_error", nullptr},
        ScriptCase{"TextConversionsReadTheNumberItBeginsWith",
                   "print(to_int(\"480Mbps\")); print(to_int(\"0x1F\")); print(to_double(\"2.5GB\")); print(to_int(\"  -12 \"))\n"
                   "print(to_int(\"abc\")); print(to_long(\"+7x\")); print(to_double(\"1e3x\")); print(to_int(\"1e3\"))\n"
                   "print(to_double(\"inf\")); print(to_double(\"0x10\")); print(to_double(\"1,5\")); print(to_char(\"abc\"))",
                   "480|0|2.5|-12|0|7|1000|1|0|0|1|a", nullptr},
        ScriptCase{"TextConversionsSaturate",
                   "print(to_int(\"99999999999\")); print(to_int16_t(\"70000\")); print(to_size_t(\"-1\"))\n"
                   "print(to_unsigned_long(\"18446744073709551616\"))\n"
                   "print(to_double(\"1e400\")); print(to_double(\"-1e400\")); print(to_float(\"1e50\")); print(to_double(\"1e-400\"))",
                   "2147483647|32767|18446744073709551615|18446744073709551615|1.79769e+308|-1.79769e+308|3.40282e+38|0", nullptr},
        ScriptCase{"HexadecimalAndOctalEscapes",
                   "print(\"\\x41\"); print(\"\\101\"); print(\"\\x41\\x42C\"); print(\"\\1012\"); print(\"[\\?]\")\n"
                   "print(\"\\x4g\".size()); print(\"a\\0b\".size()); print('\\x41')",
                   "A|A|ABC|A2|[?]|2|3|A", nullptr},
        ScriptCase{"HexadecimalEscapeNeedsADigit", "print(\"\\xg\")", "", "\\x needs a hexadecimal digit"},
        ScriptCase{"DynamicObjectOfANamedType",
                   "var o = Dynamic_Object(\"Thing\"); print(o.get_type_name()); print(type_name(o)); print(o.get_type_info().name())\n"
                   "print(is_type(o, \"Thing\")); def Thing::hi() { \"hi\" }; print(o.hi())\n"
                   "print(\"[\" + Dynamic_Object().get_type_name() + \"]\")",
                   "Thing|Dynamic_Object|Dynamic_Object|true|hi|[]", nullptr},
        ScriptCase{"AClassObjectIsADynamicObject",
                   "class Port { def Port() {} }; print(Port().get_type_info().name()); print(Port().get_type_name())\n"
                   "print(Port().is_type(\"Dynamic_Object\")); print(Port().get_type_info().bare_equal(Dynamic_Object().get_type_info()))\n"
                   "def kind(Dynamic_Object o) { \"object\" }; print(kind(Port()))",
                   "Dynamic_Object|Port|true|true|object", nullptr},
        ScriptCase{"NumericTypeNames",
                   "print(type_name(3000000000)); print(type_name(1u)); print(type_name(1ul)); print(type_name(1l)); print(type_name(uint64_t(1)))\n"
                   "print(type_name(9223372036854775808)); print(type_name(0xFFFFFFFF)); print(type(\"long\").name()); print(unsigned_long_type.name())\n"
                   "print(type_name(1ll)); print(type_name(1ll + 1ll)); print(type_name(1ull + 1)); print(type_name(-1ll)); print(type_name(int16_t(1) + int8_t(1)))\n"
                   "print(is_type(1l, \"long\")); print(is_type(1l, \"int64_t\")); print(type_name(int64_t()))",
                   "int64_t|uint32_t|size_t|int64_t|size_t|size_t|uint32_t|int64_t|size_t|long_long|int64_t|size_t|int64_t|int|true|true|int64_t", nullptr},
        ScriptCase{"ErrorTypeNames",
                   "try { 1/0 } catch (e) { print(type_name(e)) }\ntry { throw(runtime_error(\"x\")) } catch (e) { print(type_name(e)) }\n"
                   "try { nosuch() } catch (e) { print(type_name(e)) }",
                   "runtime_error|runtime_error|eval_error", nullptr},
        ScriptCase{"SignPairBeforeAnOperandIsNoIncrement",
                   "var a = 3; var b = a++ + 1; print(a); print(b)\nvar c = a-- - 1; print(a); print(c)\n"
                   "var d = a++ - 1; print(d); var e = a-- + 1; print(e); var f = a++ +1; print(f); print(a)",
                   "3|4|3|2|2|4|4|3", nullptr},
        ScriptCase{"FoldKeepsTheTypeOfItsTotal",
                   "print(foldl([1.5, 1.5], `+`, 0))\nprint(foldl([1, 2], `+`, 0.5))\nprint(reduce([1, 1.5, 1.5], `+`))\n"
                   "print(type_name(foldl([1.5], `+`, 0)))\nprint(foldl([\"a\", \"b\"], `+`, \"\"))\nprint(sum([1, 2]))",
                   "2|3.5|3|int|ba|3", nullptr},
        ScriptCase{"EmptyFunctionGivesTrue",
                   "def f() { }; print(f().is_var_undef()); print(f()); print(type_name(f()))\nvar l = fun() { }; print(l())\n"
                   "def g() { return; }; print(g().is_var_undef()); print(\"[\" + type_name(g()) + \"]\")\n"
                   "var x; print(x.get_type_info().is_type_undef()); print(type(\"nosuch\", false).is_type_undef())",
                   "false|true|bool|true|true|[]|true|true", nullptr},
        ScriptCase{"ContainsComparesElementByElement",
                   "var s = \"hello world\"; var m = [\"a\": 1]\nprint(contains(s, 'o')); print(contains(s, \"o\")); print(contains(m, \"a\"))\n"
                   "print(contains([[1]], [1])); print(contains([1, 2], 2.0)); print(contains([1], \"1\"))",
                   "true|false|false|true|true|false", nullptr},
        ScriptCase{"FindOfACharIsTheRangeFromIt",
                   "var s = \"hello world\"\nprint(s.find('o')); print(type_name(find(s, 'o'))); print(s.find(\"o\", -1)); print(s.rfind(\"o\", -1))",
                   "[o,  , w, o, r, l, d]|string_Range|18446744073709551615|7", nullptr},
        ScriptCase{"RangeTypeNames",
                   "var v = [1, 2]; var m = [\"a\": 1]; var s = \"ab\"\n"
                   "print(type_name(range(v))); print(type_name(range(m))); print(type_name(range(s))); print(type_name(find(v, 2)))",
                   "Vector_Range|Map_Range|string_Range|Vector_Range", nullptr},
        ScriptCase{"CopyConstructors",
                   "var v = [1, 2]; var w = Vector(v); w.push_back(3); print(v); print(w)\nvar m = [\"a\": 1]; var n = Map(m); n[\"b\"] = 2; print(m); print(n)",
                   "[1, 2]|[1, 2, 3]|[<a, 1>]|[<a, 1>, <b, 2>]", nullptr},
        ScriptCase{"ReadingAMissingAttributeAddsIt",
                   "var o = Dynamic_Object(); print(o.nosuch.is_var_undef()); print(o.get_attrs().size())\n"
                   "var p = Dynamic_Object(); print(p.get_attr(\"x\").is_var_undef()); print(p.get_attrs().size())\n"
                   "def sz(int x) { 1 }; print(o.sz.is_var_undef())",
                   "true|1|true|1|true", nullptr},
        ScriptCase{"PositionsAndCountsConvertAsNumbers",
                   "print([1, 2][1.7]); print(\"ab\"[1.2]); print([1, 2, 3].take(-1)); print([1, 2, 3].drop(-1)); print(take([1, 2], 1.5))\n"
                   "var v = [1, 2]; v.erase_at(1.5); print(v)\ntry { v.erase_at(-1) } catch (runtime_error e) { print(type_name(e)) }",
                   "2|b|[]|[1, 2, 3]|[1, 2]|[1]|runtime_error", nullptr},
        ScriptCase{"LibraryErrorTypes",
                   "def t(f) { try { f(); print(\"none\") } catch (e) { print(type_name(e)) } }\n"
                   "t(fun() { type(\"nope\") }); t(fun() { reduce([1], `+`) }); t(fun() { [\"a\": 1].at(\"x\") }); t(fun() { 1 % 0 })\n"
                   "t(fun() { eval(\"1 +\") }); t(fun() { throw(5) })",
                   "runtime_error|eval_error|out_of_range|runtime_error|eval_error|int", nullptr},
        ScriptCase{"ShiftsInTheCommonType",
                   "print(-1 << 1u); print(-8 >> 1u); print(type_name(1u << 1l)); print(-8l >> 1u); print(type_name(1 << 1u)); print(1 << 33u)",
                   "4294967294|2147483644|int64_t|-4|uint32_t|2", nullptr},
        ScriptCase{"GenerateRangeKeepsTheFirstType",
                   "print(generate_range(1.5, 3.5)); print(type_name(generate_range(1l, 2)[0])); print(generate_range(3, 1)); print(generate_range(1, 2.5))",
                   "[1.5, 2.5, 3.5]|int64_t|[]|[1, 2]", nullptr},
        ScriptCase{"DumpObjectNamesTheType",
                   "class P { def P() { } }; dump_object(P()); var v = [1]; dump_object(v); var l = 1l; dump_object(l)",
                   "Dynamic_Object|Vector|int64_t", nullptr}),
    scriptCaseName);

// method_missing as the language dispatches it: by the object's type and the functions' arity, for calls
// and attribute reads, and for the text print() asks of a value that has none.
INSTANTIATE_TEST_SUITE_P(
    MethodMissing, ScriptConformance,
    ::testing::Values(
        ScriptCase{"MethodMissingOfAPlainValue",
                   "def method_missing(string s, string name) { \"text lacks \" + name }\n"
                   "print(\"word\".colour()); print(\"word\".colour)\n"
                   "def method_missing(int i, string name) { fun(x) { x * 2 } }\n"
                   "try { 1.twice } catch (e) { print(\"calls what it gives\") }\n"
                   "print(1.twice(21))",
                   "text lacks colour|text lacks colour|calls what it gives|42", nullptr},
        ScriptCase{"MethodMissingByTypeAndArity",
                   "def method_missing(int i, string name) { \"int2 \" + name }\n"
                   "def method_missing(string s, string name, Vector v) { \"str3 \" + name + to_string(v) }\n"
                   "print(1.foo); print(1.foo()); print(\"x\".foo(5)); print(\"x\".foo)\n"
                   "try { print(1.5.foo) } catch (e) { print(\"none for a double\") }",
                   "int2 foo|int2 foo|str3 foo[5]|str3 foo[]|none for a double", nullptr},
        ScriptCase{"MethodMissingOfAClassMethod",
                   "class C { def C() {} }\n"
                   "def C::method_missing(string name, Vector args) { \"C \" + name + to_string(args) }\n"
                   "def method_missing(string s, string name) { \"text lacks \" + name }\n"
                   "print(\"word\".colour()); print(C().foo(1)); print(C().foo)\n"
                   "var d = Dynamic_Object(); d.x = 1; print(d.x)",
                   "text lacks colour|C foo[1]|C foo[]|1", nullptr},
        ScriptCase{"MethodMissingAnswersCallsNoOverloadTakes",
                   "class C { def C() {} }\n"
                   "def method_missing(x, string name, Vector v) { \"mm \" + name + \" \" + to_string(v.size()) }\n"
                   "def f(int i) { \"f int\" }\n"
                   "print(\"s\".f()); print(2.f()); print([1].size(\"x\")); print(C().foo(1, 2)); print(C().bar)",
                   "mm f 0|f int|mm size 1|mm foo 2|mm bar 0", nullptr},
        ScriptCase{"ObjectsReadMissingAttributesThemselves",
                   "var o = Dynamic_Object()\n"
                   "print(o.q().is_var_undef()); print(o.get_attrs().size())\n"
                   "o.a = 5; print(o.a())\n"
                   "try { o.a(1) } catch (e) { print(\"not a function\") }\n"
                   "o.f = fun() { 42 }; print(o.f)\n"
                   "o.set_explicit(true)\n"
                   "try { o.zz } catch (e) { print(\"explicit\") }",
                   "true|1|5|not a function|42|explicit", nullptr},
        ScriptCase{"PrintAsksMethodMissingForWhatHasNoText",
                   "def method_missing(x, string name) { \"mm \" + name }\n"
                   "print(1.foo); print(\"s\".foo())\n"
                   "var o = Dynamic_Object(); print(o.bar); o.bar = 3; print(o.bar)\n"
                   "print(int_type); print(Pair(1, int_type))",
                   "mm foo|mm foo|mm to_string|3|mm to_string|<1, mm to_string>", nullptr}),
    scriptCaseName);

// Ranges as views of their container, a Map's Map_Pair, [a..b] as generate_range, the library's type
// constructors, a script's own [], from_json and to_json, and deep containers printed in full.
INSTANTIATE_TEST_SUITE_P(
    RangesTypesAndJson, ScriptConformance,
    ::testing::Values(
        ScriptCase{"RangesViewTheirContainer",
                   "var w = [10, 20, 30]; var r = range(w); w[0] = 11; print(r.front())\n"
                   "w[2] = 33; print(r.back())\n"
                   "var r2 = r; r2.pop_front(); print(r.front()); print(r2.front())\n"
                   "var rr = retro(range(w)); w[2] = 34; print(rr.front()); print(type_name(rr)); print(get_type_name(rr))\n"
                   "var f = find(w, 20); w[1] = 21; print(f.front()); print(r)\n"
                   "try { var e = range([]); e.front() } catch (runtime_error e) { print(e.what()) }",
                   "11|33|11|20|34|Dynamic_Object|retro|21|[11, 21, 34]|Range empty", nullptr},
        ScriptCase{"MapRangesViewTheirMap",
                   "var m = [\"a\": 1, \"b\": 2]; var mr = range(m); m[\"a\"] = 5; print(mr.front().second)\n"
                   "m[\"0\"] = 9; print(mr.front().first)\n"
                   "m[\"z\"] = 3; print(mr.back().first)\n"
                   "mr.pop_back(); print(mr)\n"
                   "print(mr.empty()); mr.pop_front(); mr.pop_front(); print(mr.empty())",
                   "5|a|z|[<a, 5>, <b, 2>]|false|true", nullptr},
        ScriptCase{"AMapsElementIsAMapPair",
                   "var m = [\"a\": 1, \"b\": 2]\n"
                   "print(type_name(range(m).front())); for_each(m, fun(p) { print(type_name(p)) })\n"
                   "var p = Map_Pair(\"k\", 3); print(p); print(p.first); print(is_type(p, \"Map_Pair\"))\n"
                   "var q = [\"x\": 1]; q.insert_ref(Map_Pair(\"d\", \"bob\")); print(q)",
                   "Map_Pair|Map_Pair|Map_Pair|<k, 3>|k|true|[<d, bob>, <x, 1>]", nullptr},
        ScriptCase{"RangeLiteralIsGenerateRange",
                   "print([1.5..3.5]); print([1..3]); print(type_name([1l..2][0])); print([3..1]); print([1..2.5])\n"
                   "print(['a'..'c']); print([-1..2u]); print([2u..4]); print([1.5f..2])\n"
                   "def generate_range(string a, string b) { [a, b] }\n"
                   "print([\"x\"..\"y\"])",
                   "[1.5, 2.5, 3.5]|[1, 2, 3]|int64_t|[]|[1, 2]|[a, b, c]|[]|[2, 3, 4]|[1.5]|[x, y]", nullptr},
        ScriptCase{"TypeConstructors",
                   "print(bool(true)); print(bool(false)); print(bool())\n"
                   "try { bool(1) } catch (e) { print(\"a bool only\") }\n"
                   "var p = Pair(1, 2); print(Pair(p)); print(type_name(Pair())); print(Pair().first.is_var_undef())\n"
                   "print(Map_Pair(\"a\", 1)); print(Map_Pair(Map_Pair(\"b\", 2))); print(Map_Pair().first.size())\n"
                   "var vv = [1, 2]; var r = range(vv); var r2 = Vector_Range(r); r2.pop_front(); print(r.front()); print(r2.front())\n"
                   "var mm = [\"a\": 1]; print(Map_Range(range(mm))); var ss = \"ab\"; print(string_Range(range(ss)))\n"
                   "print(Type_Info(int_type).name()); print(string(\"abc\")); print(Vector([1])); print(Map([\"k\": 2])); print(char(65)); print(range_internal(vv))",
                   "true|false|false|a bool only|<1, 2>|Pair|true|<a, 1>|<b, 2>|0|1|2|[<a, 1>]|[a, b]|int|abc|[1]"
                   "|[<k, 2>]|A|[1, 2]", nullptr},
        ScriptCase{"ScriptIndexOperator",
                   "class V { var x; def V(n) { this.x = n } }\n"
                   "def `[]`(V v, int i) { v.x + i }\n"
                   "print(V(10)[5])\n"
                   "var o = Dynamic_Object(); o.x = 1; print(o[\"x\"])\n"
                   "def `[]`(Vector v, string s) { \"vs \" + s }\n"
                   "print([1, 2][\"k\"]); print([1, 2][1])\n"
                   "def `[]`(string s, string t) { s + t }\n"
                   "print(\"ab\"[\"cd\"])\n"
                   "var f = `[]`; print(f([5, 6], 0)); print(`[]`(V(1), 2))",
                   "15|1|vs k|2|abcd|5|3", nullptr},
        ScriptCase{"ToJsonWritesTheLanguagesForms",
                   "print(to_json([\"k\": 1]))\n"
                   "print(to_json([\"k\": [1, 2.5, \"x\"], \"a\": [\"b\": true, \"c\": [\"d\": 1]]]))\n"
                   "print(to_json([[\"a\": 1], [2, [3]]]))\n"
                   "print(to_json(Map())); print(to_json([])); print(to_json([[]])); print(to_json([Map()]))\n"
                   "print(to_json(1.5f)); print(to_json(3000000000)); print(to_json('a')); print(to_json(-5)); print(to_json(18446744073709551615u))\n"
                   "print(to_json(1.0/3.0)); print(to_json(1e20)); print(to_json(-0.0)); print(to_json(true))\n"
                   "print(to_json(\"q\\\"\\\\\\n\\t\")); print(to_json([\"x y\\\"z\": 1]))\n"
                   "var o = Dynamic_Object(); o.z = 1; o.a = \"s\"; print(to_json(o))\n"
                   "class Q { var a; var b; def Q() { this.a = 1 } }\n"
                   "print(to_json(Q())); print(to_json([\"k\": Dynamic_Object()]))\n"
                   "try { to_json(Pair(1, 2)) } catch (runtime_error e) { print(e.what()) }",
                   "{|  \"k\" : 1|}|{|  \"a\" : {|    \"b\" : true,|    \"c\" : {|      \"d\" : 1|    }|  },"
                   "|  \"k\" : [1, 2.500000, \"x\"]|}|[{|    \"a\" : 1|  }, [2, [3]]]|null|null|[null]|[null]|1.500000"
                   "|3000000000|97|-5|-1|0.333333|100000000000000000000.000000|-0.000000|true|\"q\\\"\\\\\\n\\t\"|{"
                   "|  \"x y\"z\" : 1|}|{|  \"a\" : \"s\",|  \"z\" : 1|}|{|  \"a\" : 1|}|{|  \"k\" : null|}"
                   "|Unknown object type to convert to JSON", nullptr},
        ScriptCase{"FromJsonReadsAsTheLanguage",
                   "print(from_json(\"{\\\"a\\\": [1, 2]}\")[\"a\"][1])\n"
                   "print(type_name(from_json(\"1\"))); print(type_name(from_json(\"1.0\"))); print(type_name(from_json(\"1e2\"))); print(from_json(\"1e2\"))\n"
                   "print(from_json(\"[1, 2, 3]\")); print(from_json(\"{\\\"x\\\": {\\\"y\\\": null}}\")[\"x\"][\"y\"].is_var_undef())\n"
                   "print(from_json(\"  \\\"s\\\\u0041\\\\x\\\"  \")); print(from_json(\"\\\"a\\\\/b\\\\\\\"c\\\\\\\\d\\\\b\\\\f\\\\n\\\\r\\\\t\\\"\").size())\n"
                   "print(from_json(\"1 2\")); print(from_json(\"1x\")); print(from_json(\"1e\")); print(from_json(\"{\\\"a\\\": 1} x\"))\n"
                   "print(from_json(\"{\\\"a\\\":1,\")); print(from_json(\"[1,\")); print(from_json(\"[ ]\")); print(from_json(\"{ }\")); print(from_json(\"{\\\"\\\": 1}\"))\n"
                   "print(from_json(\"[1e+2, 2E-1, 5.]\")); print(from_json(\"1-2\")); print(from_json(\"-1.5e-1\")); print(from_json(\"-1.-2\"))\n"
                   "print(to_json(from_json(\"{\\\"b\\\": [], \\\"a\\\": {}}\")))",
                   "2|int64_t|double|double|100|[1, 2, 3]|true|s\\u0041\\|12|1|1|1|[<a, 1>]|[<a, 1>]|[1]|[]|[]|[<, 1>]"
                   "|[100, 0.2, 5]|1|-0.15|-1|{|  \"a\" : null,|  \"b\" : null|}", nullptr},
        ScriptCase{"FromJsonErrors",
                   "def t(text) { try { from_json(text); print(\"none\") } catch (e) { print(type_name(e) + \": \" + e.what()) } }\n"
                   "t(\"[1\"); t(\"{\\\"a\\\" 1}\"); t(\"-\"); t(\"tru\"); t(\"{1: 2}\"); t(\"[1e]\"); t(\"[1 2]\"); t(\"99999999999999999999\"); t(\"\\\"\\\\u12\\\"\"); t(\"nul\"); t(\"x\"); t(\"[1,,2]\")",
                   "runtime_error: JSON ERROR: Array: Expected ',' or ']', found '1'|"
                   "|runtime_error: JSON ERROR: Object: Expected colon, found '1'||exception: stol"
                   "|runtime_error: JSON ERROR: Bool: Expected 'true' or 'false', found 'tru'"
                   "|runtime_error: JSON ERROR: Number: unexpected character ':'|exception: stol"
                   "|runtime_error: JSON ERROR: Array: Expected ',' or ']', found '2'||out_of_range: stol"
                   "|runtime_error: JSON ERROR: String: Expected hex character in unicode escape, found '\"'"
                   "|runtime_error: JSON ERROR: Null: Expected 'null', found 'nul'"
                   "|runtime_error: JSON ERROR: Parse: Unexpected starting character 'x'"
                   "|runtime_error: JSON ERROR: Parse: Unexpected starting character ','", nullptr},
        ScriptCase{"ContainersNestedDeepPrintInFull",
                   "var v = [1]; for (var i = 0; i < 40; ++i) { v = [v] } print(v)\n"
                   "var m = [\"k\": 1]; for (var i = 0; i < 34; ++i) { m = [\"k\": m] } print(m)",
                   "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]"
                   "|[<k, [<k, [<k, [<k, [<k, [<k, [<k, [<k, [<k, [<k, [<k, [<k, [<k, [<k, [<k, [<k, [<k, [<k,"
                   " [<k, [<k, [<k, [<k, [<k, [<k, [<k, [<k, [<k, [<k, [<k, [<k, [<k, [<k, [<k, [<k, [<k, 1>]>"
                   "]>]>]>]>]>]>]>]>]>]>]>]>]>]>]>]>]>]>]>]>]>]>]>]>]>]>]>]>]>]>]>]>]>]", nullptr}),
    scriptCaseName);

// Where the reference fails (a fault the interpreter's README names), the sound behaviour instead.
INSTANTIATE_TEST_SUITE_P(
    ReferenceFaultsMended, ScriptConformance,
    ::testing::Values(
        ScriptCase{"FinallyRunsWhenTheCatchThrows",
                   "try { try { throw(1) } catch (e) { throw(2) } finally { print(\"inner finally\") } } catch (e) { print(e) }",
                   "inner finally|2", nullptr},
        ScriptCase{"SwitchOfUnlikeTypesTriesTheNextCase",
                   "switch (\"a\") { case (1) { print(\"one\") } case (\"a\") { print(\"a\"); break } default { print(\"d\") } }",
                   "a", nullptr},
        ScriptCase{"EraseAtOfAnEmptyVector", "var v = []; try { v.erase_at(0) } catch (runtime_error e) { print(v.size()) }", "0",
                   nullptr},
        ScriptCase{"EvalOfAClosingBrace", "try { eval(\"}\") } catch (eval_error e) { print(\"refused\") }", "refused", nullptr},
        ScriptCase{"SmallestRealLiteral", "print(5e-324); print(5e-324 == to_double(\"5e-324\")); print(5e-324 > 0.0)",
                   "4.94066e-324|true|true", nullptr},
        ScriptCase{"CatchAllMethodMissingLeavesAttributes",
                   "def method_missing(x, string name, Vector v) { \"mm \" + name }\n"
                   "var o = Dynamic_Object(); o.a = 5; print(o.a); print(o.b); print(o.c(1))",
                   "5|mm b|mm c", nullptr},
        ScriptCase{"FromJsonOfAnOpenString", "try { from_json(\"\\\"abc\") } catch (runtime_error e) { print(\"refused\") }",
                   "refused", nullptr}),
    scriptCaseName);

}  // namespace
