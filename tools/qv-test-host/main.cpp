// qv-test-host: plays the host product that loads libQuorvaneClient. It supplies the host's command object
// and process functions (OrvikExternalCmd.cpp), loads the library with dlopen(RTLD_NOW), and runs the steps
// given on its command line in order, printing one line per event on standard output:
//   LOADED <library>                     the library is loaded and every export found
//   <LEVEL>|<record>                     a log record through the callback of that level (TRACE, DEBUG, ...)
//   RESULT <function> <value> [...]      what a call returned
//   HOST <call> ...                      a call of the library into the host (runCommand, exitCmd, ...)
//   AWAITED <file>                       an await step went on
//   DONE                                 every step ran and the library was unloaded
// Texts are escaped onto one line (HostOutput.h).
//
// Usage: qv-test-host <library> <step>...   Steps (an argument "@null" passes a null pointer):
//   logger all|none|<level>,...   orvikLibLoggerInit with the callbacks of those levels
//   version | error | clear       qvLibraryVersion | qvError and qvErrorMsg | qvClearError
//   cinit <bin> <config> <log>    qvcInit          sinit <bin> <config> <log>   qvsInit
//   cstart | cstop                qvcStart | qvcStop
//   sstart | sstop                qvsStart | qvsStop
//   exec <command>                qvcExec; the output is released with free()
//   exec-nowhere <command>        qvcExec with a null output pointer
//   await <file>                  waits (up to two minutes) until the file exists: lets a test look between steps
// Exit status: 0 after DONE, 2 for a bad library or step, 3 when an await timed out.
#include <dlfcn.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../common/ToolOptions.h"
#include "HostOutput.h"
#include "hostlib/QuorvaneClient.h"

namespace {

using Callback = orvikLibLogger::Callback;

void say(const char* level, const std::string& text) { hostSay(std::string(level) + "|" + escapedText(text)); }
void logTrace(std::string text) { say("TRACE", text); }
void logDebug(std::string text) { say("DEBUG", text); }
void logInformation(std::string text) { say("INFORMATION", text); }
void logNotice(std::string text) { say("NOTICE", text); }
void logWarning(std::string text) { say("WARNING", text); }
void logError(std::string text) { say("ERROR", text); }
void logCritical(std::string text) { say("CRITICAL", text); }
void logFatal(std::string text) { say("FATAL", text); }

const std::pair<const char*, Callback> kLevels[] = {
    {"trace", logTrace},     {"debug", logDebug}, {"information", logInformation}, {"notice", logNotice},
    {"warning", logWarning}, {"error", logError}, {"critical", logCritical},       {"fatal", logFatal}};

// The library's exports, found by name.
struct Library {
    void* handle = nullptr;
    bool (*qvcInit)(const char*, const char*, const char*) = nullptr;
    bool (*qvcStart)() = nullptr;
    bool (*qvcStop)() = nullptr;
    bool (*qvcExec)(const char*, char**) = nullptr;
    bool (*qvsInit)(const char*, const char*, const char*) = nullptr;
    bool (*qvsStart)() = nullptr;
    bool (*qvsStop)() = nullptr;
    int (*qvError)() = nullptr;
    const char* (*qvErrorMsg)() = nullptr;
    void (*qvClearError)() = nullptr;
    const char* (*qvLibraryVersion)() = nullptr;
    void (*orvikLibLoggerInit)(Callback, Callback, Callback, Callback, Callback, Callback, Callback,
                               Callback) = nullptr;

    template <typename F>
    bool find(F*& function, const char* name) {
        function = reinterpret_cast<F*>(dlsym(handle, name));
        if (!function) hostSay(std::string("MISSING ") + name);
        return function != nullptr;
    }
    bool load(const char* path) {
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            hostSay(std::string("LOAD-FAILED ") + escapedText(dlerror()));
            return false;
        }
        return find(qvcInit, "qvcInit") & find(qvcStart, "qvcStart") & find(qvcStop, "qvcStop") &
               find(qvcExec, "qvcExec") & find(qvsInit, "qvsInit") & find(qvsStart, "qvsStart") &
               find(qvsStop, "qvsStop") & find(qvError, "qvError") & find(qvErrorMsg, "qvErrorMsg") &
               find(qvClearError, "qvClearError") & find(qvLibraryVersion, "qvLibraryVersion") &
               find(orvikLibLoggerInit, "orvikLibLoggerInit");
    }
};

const char* textArgument(const std::string& argument) { return argument == "@null" ? nullptr : argument.c_str(); }
std::string boolText(bool value) { return value ? "true" : "false"; }
void result(const std::string& function, const std::string& value) { hostSay("RESULT " + function + " " + value); }

bool installLogger(Library& library, const std::string& spec) {
    Callback slots[8] = {};
    for (int i = 0; i < 8; ++i) {
        const std::string level = kLevels[i].first;
        const bool wanted = spec == "all" || ("," + spec + ",").find("," + level + ",") != std::string::npos;
        if (wanted) slots[i] = kLevels[i].second;
    }
    library.orvikLibLoggerInit(slots[0], slots[1], slots[2], slots[3], slots[4], slots[5], slots[6], slots[7]);
    return true;
}

void exec(Library& library, const std::string& command, bool withOutput) {
    char* output = nullptr;
    const bool ok = library.qvcExec(textArgument(command), withOutput ? &output : nullptr);
    if (output) {
        result("qvcExec", boolText(ok) + " output=" + escapedText(output));
        std::free(output);
    } else {
        result("qvcExec", boolText(ok) + " no-output");
    }
}

bool await(const std::string& file) {
    struct stat info;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (stat(file.c_str(), &info) != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            hostSay("AWAIT-TIMEOUT " + file);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    hostSay("AWAITED " + file);
    return true;
}

// Runs the steps; returns the exit status.
int runSteps(Library& library, const std::vector<std::string>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
        const std::string& step = steps[i];
        auto operand = [&](int n) { return i + n < steps.size() ? steps[i + n] : std::string("@null"); };
        if (step == "logger") installLogger(library, operand(1)), ++i;
        else if (step == "version") result("qvLibraryVersion", library.qvLibraryVersion());
        else if (step == "error") {
            result("qvError", std::to_string(library.qvError()));
            result("qvErrorMsg", escapedText(library.qvErrorMsg()));
        } else if (step == "clear") library.qvClearError(), result("qvClearError", "done");
        else if (step == "cinit" || step == "sinit") {
            auto init = step == "cinit" ? library.qvcInit : library.qvsInit;
            const std::string a = operand(1), b = operand(2), c = operand(3);
            result(step == "cinit" ? "qvcInit" : "qvsInit", boolText(init(textArgument(a), textArgument(b), textArgument(c))));
            i += 3;
        } else if (step == "cstart") result("qvcStart", boolText(library.qvcStart()));
        else if (step == "cstop") result("qvcStop", boolText(library.qvcStop()));
        else if (step == "sstart") result("qvsStart", boolText(library.qvsStart()));
        else if (step == "sstop") result("qvsStop", boolText(library.qvsStop()));
        else if (step == "exec" || step == "exec-nowhere") exec(library, operand(1), step == "exec"), ++i;
        else if (step == "await") {
            if (!await(operand(1))) return 3;
            ++i;
        } else {
            hostSay("BAD-STEP " + step);
            return 2;
        }
    }
    return 0;
}

// The steps, as --help lists them.
struct Step {
    const char* name;
    const char* value;
    const char* help;
};
const std::vector<Step> kSteps = {
    {"logger", "all|none|LEVEL,...", "orvikLibLoggerInit with the callbacks of those levels (trace, debug, "
                                     "information, notice, warning, error, critical, fatal)"},
    {"version", nullptr, "qvLibraryVersion"},
    {"error", nullptr, "qvError and qvErrorMsg"},
    {"clear", nullptr, "qvClearError"},
    {"cinit", "BIN CONFIG LOG", "qvcInit: the client program, its configuration and its log"},
    {"sinit", "BIN CONFIG LOG", "qvsInit: the USB server program, its options file and its event file"},
    {"cstart", nullptr, "qvcStart"},
    {"cstop", nullptr, "qvcStop"},
    {"sstart", nullptr, "qvsStart"},
    {"sstop", nullptr, "qvsStop"},
    {"exec", "COMMAND", "qvcExec; the output is released with free()"},
    {"exec-nowhere", "COMMAND", "qvcExec with a null output pointer"},
    {"await", "FILE", "waits (up to two minutes) until FILE exists: lets a test look between steps"},
};

void printHelp() {
    std::printf("usage: qv-test-host LIBRARY STEP...\n"
                "Plays the host product that loads the host library (dlopen) and runs the steps in the order "
                "given.\nAn argument \"@null\" passes a null pointer.\n\nSteps:\n");
    tooloptions::printRows(stdout, kSteps);
    std::printf("\nOutput (standard output, one line each): LOADED <library>; <LEVEL>|<record> per log record;\n"
                "RESULT <function> <value>; HOST <call> ... per call of the library into the host; AWAITED\n"
                "<file>; DONE. Exit status: 0 after DONE, 2 for a bad library or step, 3 when an await timed out.\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && tooloptions::isHelp(argv[1])) {
        printHelp();
        return 0;
    }
    if (argc < 2) {
        hostSay("usage: qv-test-host LIBRARY STEP... (--help lists the steps)");
        return 2;
    }
    Library library;
    if (!library.load(argv[1])) return 2;
    hostSay(std::string("LOADED ") + argv[1]);
    const int status = runSteps(library, std::vector<std::string>(argv + 2, argv + argc));
    dlclose(library.handle);
    if (status == 0) hostSay("DONE");
    return status;
}
