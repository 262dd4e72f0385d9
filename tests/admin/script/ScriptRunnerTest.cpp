// The runner as a user starts it: texts in order in one engine, print() on standard output, the first
// error on standard error with status 1.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {
struct RunResult {
    std::string output;
    int status = -1;
};

RunResult runRunner(const std::string& arguments) {
    const std::string command = std::string(QV_BUILD_DIR) + "/tools/qv-script " + arguments + " 2>&1";
    RunResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[512];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
}  // namespace

TEST(ScriptRunner, RunsFilesAndTextsInOneEngineAndStopsAtTheFirstError) {
    const std::string path = ::testing::TempDir() + "runner_defs.chai";
    std::ofstream(path) << "def greet(name) {\n  \"hello ${name}\"\n}\nglobal count = 2\n";
    // Without the time limit where the texts compute (only the limit's own run below has one).
    RunResult ok = runRunner("--max-millis 0 " + path + " -e 'print(greet(\"lab\")); print(count)'");
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.output, "hello lab\n2\n");

    RunResult failed = runRunner("--max-millis 0 " + path + " -e 'print(1)' -e 'greet()' -e 'print(3)'");
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.output, "1\nerror: no function 'greet' takes 0 arguments at -e:1\n");

    RunResult limited = runRunner("--max-steps 1000 --max-millis 0 -e 'while (true) { }'");
    EXPECT_EQ(limited.status, 1);
    EXPECT_EQ(limited.output, "error: step limit of 1000 reached at -e:1\n");

    RunResult timed = runRunner("--max-steps 18446744073709551615 --max-millis 20 -e 'while (true) { }'");
    EXPECT_EQ(timed.output, "error: time limit of 20 ms reached at -e:1\n");

    RunResult help = runRunner("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("--max-memory BYTES"), std::string::npos);

    EXPECT_EQ(runRunner("--max-steps x -e 1").status, 2);
    EXPECT_EQ(runRunner("/nonexistent/file.chai").status, 2);
}
