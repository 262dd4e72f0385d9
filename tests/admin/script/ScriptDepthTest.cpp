// Scripts nest as deeply as the thread that runs them allows. On a thread with a small stack, deep
// recursion, deeply nested text and very tall trees end with one clear error, never a crash, and the
// engine stays usable; on the test's main thread a thousand levels of recursion run.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "admin/script/Engine.h"
#include "admin/script/ScriptCase.h"

namespace {

// Runs `work` on a thread of its own with a stack of `bytes`, and waits for it.
void onStackOf(size_t bytes, std::function<void()> work) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &work), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

constexpr size_t kSmallStack = 512u << 10;

TEST(ScriptDepth, RecursionOnASmallStackEndsWithOneErrorAndTheEngineStaysUsable) {
    ScriptOutcome deep;
    ScriptOutcome after;
    onStackOf(kSmallStack, [&] {
        script::Engine engine(untimedLimits());
        deep = runScript(engine, "def f(n) { f(n + 1) } f(0)");
        after = runScript(engine, "def g(n) { n == 0 ? 0 : 1 + g(n - 1) } print(g(20))");
    });
    EXPECT_EQ(deep.error.find("script nested too deeply"), 0u) << deep.error;
    EXPECT_EQ(after.error, "");
    EXPECT_EQ(after.printed, "20");
}

TEST(ScriptDepth, DeeplyNestedTextOnASmallStackIsRefusedByTheParser) {
    std::string error;
    onStackOf(kSmallStack, [&] {
        try {
            script::Engine::parse("var x = " + std::string(100000, '[') + "1", untimedLimits());
        } catch (const script::ScriptError& e) {
            error = e.message();
        }
    });
    EXPECT_EQ(error, "script nested too deeply");
}

TEST(ScriptDepth, InterpolationsNestedInStringsCountAgainstTheSameStack) {
    std::string text = "1";
    for (int i = 0; i < 3000; ++i) text = "\"${" + text + "}\"";
    std::string error;
    onStackOf(kSmallStack, [&] {
        try {
            script::Engine::parse(text, untimedLimits());
        } catch (const script::ScriptError& e) {
            error = e.message();
        }
    });
    EXPECT_EQ(error, "script nested too deeply");
}

TEST(ScriptDepth, ATallTreeIsFreedAndEvaluatedWithoutACrash) {
    // 50,000 operands: the parser builds the chain in a loop; freeing it and evaluating it must not
    // recurse past the stack either.
    std::string text = "1";
    for (int i = 0; i < 50000; ++i) text += "+1";
    ScriptOutcome outcome;
    onStackOf(kSmallStack, [&] {
        script::Engine engine(untimedLimits());
        outcome = runScript(engine, "print(" + text + ")");
    });
    EXPECT_EQ(outcome.error.find("script nested too deeply"), 0u) << outcome.error;
}

TEST(ScriptDepth, AThousandLevelsRunOnTheMainThread) {
    script::Engine engine(untimedLimits());
    const ScriptOutcome outcome = runScript(engine, "def down(n) { if (n == 0) { return 0 } down(n - 1) + 1 } print(down(1000))");
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.printed, "1000");
}

}  // namespace
