// One named case of a script table: a source text and either what it prints (lines joined by '|') or
// the start of the error it ends with; and the helpers that run one and check the outcome.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "admin/script/Engine.h"

struct ScriptCase {
    const char* name;
    const char* source;
    const char* output;  // printed lines joined by '|', when the script succeeds
    const char* error;   // the message's start, when it fails (nullptr: it must succeed)
};

inline void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

inline std::string scriptCaseName(const ::testing::TestParamInfo<ScriptCase>& info) { return info.param.name; }

// The default limits without the time limit, so that which limit ends a runaway script does not depend
// on the machine's speed (the time limit has its own test).
inline script::ScriptLimits untimedLimits() {
    script::ScriptLimits limits;
    limits.maxMillis = 0;
    return limits;
}

struct ScriptOutcome {
    std::string printed;
    std::string error;
};

// Evaluates `source` in `engine`, collecting what it prints and the message of the error it ends with.
inline ScriptOutcome runScript(script::Engine& engine, const std::string& source) {
    ScriptOutcome outcome;
    engine.setPrintHandler([&](const std::string& line) {
        outcome.printed += (outcome.printed.empty() ? "" : "|") + line;
    });
    try {
        engine.eval(source, "case");
    } catch (const script::ScriptError& e) {
        outcome.error = e.message();
    }
    engine.setPrintHandler([](const std::string&) {});
    return outcome;
}

inline void expectOutcome(const ScriptOutcome& outcome, const ScriptCase& c) {
    if (c.error) {
        EXPECT_EQ(outcome.error.substr(0, std::string(c.error).size()), c.error) << "printed: " << outcome.printed;
    } else {
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.printed, c.output);
    }
}
