// The names of the service-mode program's threads, as `top -H`, perf and a core dump show them
// (/proc/<pid>/task/*/comm): with the stand-in driver, a server link whose device is in use and the reverse
// listener on, every thread but the main one carries a name of the threads table (foundation/ThreadNames.def,
// the names of the threads map, src/THREADS.md), and the main thread keeps the program's own. The program runs in a
// private network namespace, since the reverse listener takes the wildcard address.
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "foundation/ThreadName.h"
#include "support/LoopbackSockets.h"
#include "support/NamespacedNetwork.h"
#include "support/UsbServiceRun.h"

using namespace std::chrono_literals;

namespace {

struct TaskName {
    std::string tid, name;
};

// Every thread of `pid` with its name; a thread that ends while they are read is left out.
std::vector<TaskName> tasksOf(pid_t pid) {
    std::vector<TaskName> tasks;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* listing = opendir(dir.c_str());
    if (!listing) return tasks;
    while (dirent* entry = readdir(listing)) {
        const std::string tid = entry->d_name;
        if (tid == "." || tid == "..") continue;
        std::string name = testsupport::readFile(dir + "/" + tid + "/comm");
        if (name.empty()) continue;
        if (name.back() == '\n') name.pop_back();
        tasks.push_back({tid, name});
    }
    closedir(listing);
    return tasks;
}

std::string listed(const std::vector<TaskName>& tasks) {
    std::string text;
    for (const TaskName& task : tasks) text += task.tid + "=" + task.name + " ";
    return text;
}

}  // namespace

TEST(ProgramThreadNames, EveryThreadButTheMainOneCarriesANameOfTheThreadsMap) {
    if (!NamespacedNetwork::enterPrivate()) GTEST_SKIP() << "cannot make a private network namespace here";
    testsupport::UsbServiceRun run({{{"--serial", "SNNAMES", "--device-ext", "address=5,vid=1,pid=2"}},
                                    "[AutoShare]\nAll=1\n[General]\nReverseLookupPort=" +
                                        std::to_string(LoopbackSockets::closedPort()) + "\n"});
    ASSERT_TRUE(run.ready()) << run.failure();
    SimProcess& sim = run.driver();
    testsupport::ServiceProgram& service = run.service();
    ASSERT_TRUE(service.startServing()) << service.diagnostics();
    ASSERT_TRUE(sim.waitRecords("ATTACH local=", 1, 60s)) << service.logText();
    ASSERT_EQ(service.send("REVERSE ON").status, 0);
    ASSERT_TRUE(service.waitForLog("ReverseLookupService listening on port")) << service.logText();

    const pid_t pid = service.process().pid();
    const std::vector<TaskName> tasks = tasksOf(pid);
    const std::vector<const char*> table = ThreadName::all();
    const std::set<std::string> names(table.begin(), table.end());
    std::set<std::string> seen;
    for (const TaskName& task : tasks) {
        seen.insert(task.name);
        if (task.tid == std::to_string(pid)) {
            EXPECT_EQ(task.name, "Quorvane") << "the main thread: " << listed(tasks);
            continue;
        }
        EXPECT_EQ(names.count(task.name), 1u)
            << "thread " << task.tid << " is named \"" << task.name
            << "\", not a name of the threads map (src/THREADS.md): " << listed(tasks);
    }
    // The threads this set-up keeps running are there under their names.
    for (const char* expected :
         {"datapath-loop", "link-tx", "timers", "handler-rx", "rev-listener", "ipc-accept"})
        EXPECT_EQ(seen.count(expected), 1u) << expected << " missing: " << listed(tasks);
    EXPECT_EQ(service.stop(), 0) << service.logText();
}
