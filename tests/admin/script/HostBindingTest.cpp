// The host side of the engine: opaque types with bases (also a second base at another address),
// free and object-bound functions overloaded by arity and type, both call forms, null objects, host
// errors, and calls back into the script. Cases are a table of source, then output or error.
#include <gtest/gtest.h>

#include <stdexcept>
#include <ostream>
#include <string>
#include <vector>

#include "admin/script/Engine.h"
#include "admin/script/ScriptCase.h"

namespace {
struct Widget {
    virtual ~Widget() = default;
    std::string name;
    bool enabled = true;
    // Enable returns whether the call changed the flag, not the new state: starting enabled,
    // Enable(false) gives true, a second Enable(false) gives false, then Enable(true) gives true,
    // which is the "true|false|true" the first table case expects.
    bool Enable(bool on) {
        const bool changed = enabled != on;
        enabled = on;
        return changed;
    }
};
struct ItemList {  // a second base: its subobject does not start where the control does
    virtual ~ItemList() = default;
    std::vector<std::string> items;
};
// Choice has ItemList as its second base, so converting a Choice pointer to ItemList gives a
// different address; Append and Count only reach the same items vector, and Count only prints 2,
// if the engine applies that offset.
struct Choice : Widget, ItemList {
    int selection = -1;
    void SetSelection(int index) { selection = index; }
    int GetSelection() const { return selection; }
};
// Button derives from Widget alone, so it has no path to Choice or ItemList, and the
// UnrelatedTypeRefused case depends on that.
struct Button : Widget {
    std::string label;
};

// The host of a test: its controls, and what the script made it do.
struct Host {
    // The controls live inside the Host by value, and each test declares the Host before the
    // Engine, so the engine is destroyed first and never outlives the addresses it was given.
    Choice choice;
    Button ok;
    std::vector<std::string> log;
    void remember(const std::string& line) { log.push_back(line); }
    // Unknown names give nullptr, and the named lookups pass it through dynamic_cast as a null
    // object, as the NullLookup case checks.
    Widget* find(const std::string& name) {
        if (name == "choice") return &choice;
        if (name == "ok") return &ok;
        return nullptr;
    }
};

// Types are registered first, then the base relations that let a derived object stand where a
// Widget or ItemList is taken, then functions that take the host by reference, so the host must
// outlive every call the engine makes.
void bindHost(script::Engine& engine, Host& host) {
    engine.addType<Widget>("Widget");
    engine.addType<ItemList>("ItemList");
    engine.addType<Choice>("Choice");
    engine.addType<Button>("Button");
    engine.addBase<Choice, Widget>();
    engine.addBase<Choice, ItemList>();
    engine.addBase<Button, Widget>();
    // dynamic_cast yields null when the name exists but is the other kind of control; for example,
    // ChoiceNamed("ok") gives null because "ok" is a Button.
    engine.addFunction("ChoiceNamed", [&host](const std::string& name) { return dynamic_cast<Choice*>(host.find(name)); });
    engine.addFunction("ButtonNamed", [&host](const std::string& name) { return dynamic_cast<Button*>(host.find(name)); });
    // Member pointers are called with the object as the first argument, and the tests show both
    // Enable(b, false) and b.Enable(false) reaching this function.
    engine.addFunction("Enable", &Widget::Enable);
    engine.addFunction("SetSelection", &Choice::SetSelection);
    engine.addFunction("GetSelection", &Choice::GetSelection);
    engine.addFunction("Append", [](ItemList* list, const std::string& item) { list->items.push_back(item); });
    engine.addFunction("Count", [](ItemList* list) { return int(list->items.size()); });
    // The three SetValue overloads differ in object type and value type: c.SetValue(2) picks the
    // Choice and int form, and c.SetValue(false) picks the Widget and bool form, so selection
    // stays 2 and the later c.Enable(false) prints false.
    engine.addFunction("SetValue", [](Button* button, const std::string& label) { button->label = label; });
    engine.addFunction("SetValue", [](Choice* choice, int index) { choice->selection = index; });
    engine.addFunction("SetValue", [](Widget* widget, bool on) { widget->enabled = on; });
    // Nullable admits a null object and exposes it as a null pointer, whereas a plain Widget
    // pointer parameter refuses null with "null Widget passed to Enable".
    engine.addFunction("Describe", [](script::Nullable<Widget> widget) {
        return std::string(widget.pointer ? "widget" : "nothing");
    });
    // These overloads share the name Send and argument types and differ only in count, so the
    // engine can choose only by arity.
    engine.addFunction("Send", [&host](const std::string& command) { host.log.push_back("send " + command); });
    engine.addFunction("Send", [&host](const std::string& command, const std::string& callback) {
        host.log.push_back("send " + command + " -> " + callback);
    });
    engine.addFunction("Send", [&host](const std::string& command, const std::string& callback, const std::string& data) {
        host.log.push_back("send " + command + " -> " + callback + " with " + data);
    });
    // Bound to this Host instance, so the script calls Remember("done") with no object and the
    // line lands in host.log.
    engine.addFunction("Remember", &host, &Host::remember);
    engine.addFunction("Cut", [](const std::string& text, int position) {
        // A position equal to the length is allowed and yields the empty string; Cut("abc", 3) ==
        // "" prints true, while 4 or -1 throw, and the error reaches the script as "Cut: position
        // out of range".
        if (position < 0 || size_t(position) > text.size()) throw std::out_of_range("position out of range");
        return text.substr(size_t(position));
    });
    // The script int -1 arriving as size_t wraps to 18446744073709551615 on a 64-bit size_t, and
    // Big(5) + 1 comes back as 6.
    engine.addFunction("Big", [](size_t n) { return n; });
}

}  // namespace

class HostBinding : public ::testing::TestWithParam<ScriptCase> {};

// Each case builds its own Host and Engine, so flags such as enabled or selection never carry over
// from one case to another.
TEST_P(HostBinding, PrintsOrFails) {
    Host host;
    script::Engine engine(untimedLimits());
    bindHost(engine, host);
    expectOutcome(runScript(engine, GetParam().source), GetParam());
}

// Each entry gives a name, the source, the printed lines joined by "|", and the expected error
// text or nullptr when none is expected.
INSTANTIATE_TEST_SUITE_P(
    Bindings, HostBinding,
    ::testing::Values(
        ScriptCase{"MemberBothCallForms",
                    "var b = ButtonNamed(\"ok\"); print(Enable(b, false)); print(b.Enable(false)); print(b.Enable(true))",
                    "true|false|true", nullptr},
        ScriptCase{"DerivedReachesBase", "var c = ChoiceNamed(\"choice\"); c.Enable(false); print(c.Enable(true))", "true",
                    nullptr},
        ScriptCase{"SecondBaseGetsItsOwnAddress",
                    "var c = ChoiceNamed(\"choice\"); c.Append(\"a\"); Append(c, \"b\"); print(c.Count())", "2", nullptr},
        ScriptCase{"ConstMember", "var c = ChoiceNamed(\"choice\"); c.SetSelection(3); print(c.GetSelection())", "3",
                    nullptr},
        ScriptCase{"UnrelatedTypeRefused", "ButtonNamed(\"ok\").SetSelection(1)", "",
                    "no function 'SetSelection' takes (Button, int)"},
        ScriptCase{"OverloadByType",
                    "var b = ButtonNamed(\"ok\"); var c = ChoiceNamed(\"choice\"); b.SetValue(\"Go\"); c.SetValue(2); "
                    "c.SetValue(false); print(c.GetSelection()); print(c.Enable(false))",
                    "2|false", nullptr},
        ScriptCase{"OverloadByArity", "Send(\"a\"); Send(\"b\", \"cb\"); Send(\"c\", \"cb\", \"data\"); Remember(\"done\")",
                    "", nullptr},
        ScriptCase{"NullLookup", "var n = ButtonNamed(\"missing\"); print(is_var_null(n)); print(Describe(n))",
                    "true|nothing", nullptr},
        ScriptCase{"NullRefusedByMember", "ButtonNamed(\"missing\").Enable(true)", "", "null Widget passed to Enable"},
        ScriptCase{"NullableAcceptsObject", "print(Describe(ButtonNamed(\"ok\")))", "widget", nullptr},
        ScriptCase{"HostErrorCaught", "try { Cut(\"abc\", 4) } catch (e) { print(e.what()) } print(Cut(\"abc\", 3) == \"\")",
                    "Cut: position out of range|true", nullptr},
        ScriptCase{"HostErrorUncaught", "print(1)\nCut(\"abc\", -1)", "1", "Cut: position out of range"},
        ScriptCase{"TypedScriptParameterTakesDerived", "def off(Widget w) { w.Enable(false) } print(off(ButtonNamed(\"ok\")))",
                    "true", nullptr},
        ScriptCase{"TypedScriptParameterRefusesOther", "def off(Button w) { 1 } off(ChoiceNamed(\"choice\"))", "",
                    "no function 'off' takes (Choice)"},
        ScriptCase{"IntToSizeTAndBack", "print(Big(-1)); print(Big(5) + 1)", "18446744073709551615|6", nullptr},
        ScriptCase{"ObjectsCompareByIdentity",
                    "print(ButtonNamed(\"ok\") == ButtonNamed(\"ok\")); print(ButtonNamed(\"ok\") == ButtonNamed(\"x\"))",
                    "true|false", nullptr}),
    scriptCaseName);

// OverloadByArity prints nothing, so this test reads host.log directly to confirm which overload
// each call reached and in what order.
TEST(HostBinding, ObjectBoundAndArityOverloadsReachTheHost) {
    Host host;
    script::Engine engine(untimedLimits());
    bindHost(engine, host);
    engine.eval("Send(\"a\"); Send(\"b\", \"cb\"); Send(\"c\", \"cb\", \"data\"); Remember(\"done\")");
    EXPECT_EQ(host.log, (std::vector<std::string>{"send a", "send b -> cb", "send c -> cb with data", "done"}));
    engine.eval("ButtonNamed(\"ok\").SetValue(\"Go\")");
    EXPECT_EQ(host.ok.label, "Go");
}

// The global counter survives between calls and goes 1 then 2, and because evalFunction resolves
// the name anew each time, the redefinition makes the third call use the new body.
TEST(HostCallbacks, GlobalsPersistAndTheNameIsLookedUpAtEachCall) {
    script::Engine engine(untimedLimits());
    engine.eval("global clicks = 0; def clicked(name) { ++clicks; name + \":\" + to_string(clicks) }");
    EXPECT_EQ(engine.call(engine.evalFunction("clicked"), {script::Value::ofString("ok")}).text(), "ok:1");
    EXPECT_EQ(engine.call(engine.evalFunction("clicked"), {script::Value::ofString("ok")}).text(), "ok:2");
    engine.eval("def clicked(name) { \"new \" + name }");
    EXPECT_EQ(engine.call(engine.evalFunction("clicked"), {script::Value::ofString("ok")}).text(), "new ok");
}

TEST(HostCallbacks, ErrorsCarrySourceAndLine) {
    script::Engine engine(untimedLimits());
    engine.eval("def broken(a) {\n  var x = 1;\n  x / 0\n}", "doc");
    try {
        engine.call(engine.evalFunction("broken"), {script::Value::ofString("r")});
        FAIL() << "no error";
    } catch (const std::exception& e) {
        const auto* error = dynamic_cast<const script::ScriptError*>(&e);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->source(), "doc");
        EXPECT_EQ(error->line(), 3);
        EXPECT_STREQ(e.what(), "Arithmetic error: divide by zero at doc:3");
    }
    EXPECT_THROW(engine.evalFunction("nosuch"), script::ScriptError);
    EXPECT_THROW(engine.evalFunction("1 + 2"), script::ScriptError);
    EXPECT_THROW(engine.call(engine.evalFunction("broken"), {}), script::ScriptError);
}

// Even with untimedLimits a step limit of 20000000 ends the endless loop with a ScriptError, and
// the engine must still evaluate 1 + 1 afterwards.
TEST(HostCallbacks, EndlessCallbackEndsAndTheEngineStaysUsable) {
    script::Engine engine(untimedLimits());
    engine.eval("def spin(r) { while (true) { } }");
    try {
        engine.call(engine.evalFunction("spin"), {script::Value::ofString("r")});
        FAIL() << "no error";
    } catch (const script::ScriptError& e) {
        EXPECT_EQ(e.message(), "step limit of 20000000 reached");
    }
    EXPECT_EQ(engine.eval("1 + 1").asInt(), 2);
}
