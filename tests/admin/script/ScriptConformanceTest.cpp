// The language as its reference implementation runs it, each expected output what that implementation
// itself printed for the same text: globals, container equality, NaN, the library's error types, text to
// number conversions, escapes, objects and their type names, type names of the numeric types.
#include <gtest/gtest.h>

#include "admin/script/Engine.h"
#include "admin/script/ScriptCase.h"

namespace {

class ScriptConformance : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptConformance, PrintsAsTheReference) {
    script::Engine engine(untimedLimits());
    expectOutcome(runScript(engine, GetParam().source), GetParam());
}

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

}  // namespace
