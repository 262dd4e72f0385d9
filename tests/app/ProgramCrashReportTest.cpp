// The program's crash report. A build with the tests crashes on purpose once running when
// QV_CRASH_ON_PURPOSE is set; the records go to a private system log (a datagram socket the test binds,
// named by QV_SYSTEM_LOG_SOCKET). A service prints the crash message on standard error at once; the desktop
// leaves a marker beside its configuration that the next start turns into a message.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/CrashReport.h"
#include "support/ChildProcess.h"
#include "support/ProgramEnvironment.h"
#include "support/ServiceProgram.h"
#include "support/XvfbServer.h"

using namespace std::chrono_literals;
using testsupport::ChildProcess;

namespace {

const std::string kTail = "Quorvane Client backtrace complete";

// The system log of one test: a datagram socket bound at a path of the test's directory.
class PrivateSystemLog {
public:
    explicit PrivateSystemLog(const std::string& path) : path_(path) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) return;
        path.copy(address.sun_path, path.size());
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~PrivateSystemLog() {
        if (fd_ >= 0) close(fd_);
        unlink(path_.c_str());
    }
    bool ready() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    // The records read until one ends with `last` (or `timeout` passed), as a system log reads them.
    std::vector<std::string> readUntil(const std::string& last, std::chrono::milliseconds timeout = 60s) {
        std::vector<std::string> records;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        char buffer[8192];
        while (records.empty() || records.back().size() < last.size() ||
               records.back().compare(records.back().size() - last.size(), last.size(), last) != 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd readable{fd_, POLLIN, 0};
            if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) != 1) break;
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n < 0) break;
            records.emplace_back(buffer, static_cast<size_t>(n));
        }
        return records;
    }

private:
    std::string path_;
    int fd_ = -1;
};

// The sanitizers leave the crash signals to the program's own handler.
std::string asanOptionsWithoutSegvHandler() {
    const char* current = std::getenv("ASAN_OPTIONS");
    return std::string(current && *current ? std::string(current) + ":" : "") + "handle_segv=0";
}

// The records of one crash, checked as a system log would read them: "<11>Mmm dd hh:mm:ss Quorvane
// Client[pid]: text", a head, at least a few frames of the program's code, a tail.
void expectCrashRecords(const std::vector<std::string>& records, int pid) {
    ASSERT_GE(records.size(), 5u);
    const std::string tag = " Quorvane Client[" + std::to_string(pid) + "]: ";
    std::vector<std::string> texts;
    for (const std::string& record : records) {
        EXPECT_EQ(record.rfind("<11>", 0), 0u) << record;
        ASSERT_GT(record.size(), 19u) << record;
        EXPECT_EQ(record.substr(19, tag.size()), tag) << record;  // "<11>" and "Mmm dd hh:mm:ss"
        texts.push_back(record.substr(record.find(tag) + tag.size()));
    }
    EXPECT_EQ(texts.front(), "Quorvane Client crashed, backtrace follows...");
    EXPECT_EQ(texts.back(), kTail);
    bool programFrame = false;
    for (size_t i = 1; i + 1 < texts.size(); ++i) {
        EXPECT_EQ(texts[i].rfind("[bt]: ", 0), 0u) << texts[i];
        programFrame = programFrame || texts[i].find("libQuorvaneProgram.so(") != std::string::npos;
    }
    EXPECT_TRUE(programFrame);
    EXPECT_LE(texts.size(), 18u);  // at most 16 frames
}

struct CrashCase {
    const char* name;
    const char* how;  // QV_CRASH_ON_PURPOSE
};
void PrintTo(const CrashCase& c, std::ostream* out) { *out << c.name; }

class ServiceCrash : public ::testing::TestWithParam<CrashCase> {};

const CrashCase kServiceCrashes[] = {{"SegmentationFault", "segv"}, {"Abort", "abort"}};

}  // namespace

TEST_P(ServiceCrash, RecordsGoToTheSystemLogAndTheMessageToStandardError) {
    testsupport::TempDir dir;
    PrivateSystemLog systemLog(dir.file("log.sock"));
    ASSERT_TRUE(systemLog.ready());
    testsupport::ServiceProgram service(dir);
    service.writeConfig("[General]\nAutoFind=0\n");
    service.environment()["QV_SYSTEM_LOG_SOCKET"] = systemLog.path();
    service.environment()["QV_CRASH_ON_PURPOSE"] = GetParam().how;
    service.environment()["ASAN_OPTIONS"] = asanOptionsWithoutSegvHandler();
    ASSERT_TRUE(service.start());
    const int pid = service.process().pid();
    const std::vector<std::string> records = systemLog.readUntil(kTail);
    const int status = service.process().wait(60s);
    EXPECT_GE(status, 128) << "ended by a signal\n" << service.diagnostics();
    expectCrashRecords(records, pid);
    EXPECT_NE(service.process().stderrText().find(CrashReport::crashedText), std::string::npos)
        << service.process().stderrText();
    struct stat st;
    EXPECT_NE(lstat(CrashReport::markerPathFor(service.config()).c_str(), &st), 0) << "the message was shown";
}

INSTANTIATE_TEST_SUITE_P(Signals, ServiceCrash, ::testing::ValuesIn(kServiceCrashes),
                         [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); });

namespace {
// A run with "-r": the crash message goes to the reply file like every reply of the run, written over what
// an earlier reply left there; when that file cannot be written, to the system log and the marker.
struct ReplyCase {
    const char* name;
    bool desktop;      // a desktop run on a private display; else a service ("-n")
    bool replyIsADir;  // the "-r" path is a folder, which no reply can be written to
};
void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

const ReplyCase kReplyCases[] = {
    {"Service", false, false}, {"Desktop", true, false}, {"ServiceWithUnwritableReplyFile", false, true}};

class CrashWithReplyFile : public ::testing::TestWithParam<ReplyCase> {};
}  // namespace

TEST_P(CrashWithReplyFile, TheMessageGoesWhereRepliesGo) {
    const ReplyCase& c = GetParam();
    std::unique_ptr<testsupport::XvfbServer> display;
    if (c.desktop) {
        display = std::make_unique<testsupport::XvfbServer>();
        if (display->display().empty()) GTEST_SKIP() << "Xvfb could not start";
    }
    testsupport::TempDir dir;
    PrivateSystemLog systemLog(dir.file("log.sock"));
    ASSERT_TRUE(systemLog.ready());
    const std::string config = dir.file("qvui.ini"), log = dir.file("q.log"), reply = dir.file("reply.txt");
    testsupport::writeFile(config, "[General]\nAutoFind=0\n");
    chmod(config.c_str(), 0600);
    if (c.replyIsADir)
        ASSERT_EQ(mkdir(reply.c_str(), 0700), 0);
    else
        testsupport::writeFile(reply, "an earlier reply that is longer than the crash message will be, and more\n");
    const std::map<std::string, std::string> env =
        testsupport::ProgramEnvironment(dir, c.desktop ? display->display() : "")
            .with({{"QV_SYSTEM_LOG_SOCKET", systemLog.path()},
                   {"QV_CRASH_ON_PURPOSE", "segv"},
                   {"ASAN_OPTIONS", asanOptionsWithoutSegvHandler()}})
            .values();
    std::vector<std::string> args = {"-c", config, "-l", log, "-r", reply};
    if (!c.desktop) args.insert(args.begin(), {"-n", "-e"});
    ChildProcess crashing;
    ASSERT_TRUE(crashing.start(testsupport::programPath("Quorvane"), args, env));
    const int pid = crashing.pid();
    const std::vector<std::string> records = systemLog.readUntil(c.replyIsADir ? CrashReport::crashedText : kTail);
    EXPECT_GE(crashing.wait(60s), 128) << crashing.stderrText();
    EXPECT_EQ(crashing.stderrText().find(CrashReport::crashedText), std::string::npos) << "the reply file comes first";
    struct stat st;
    const std::string marker = CrashReport::markerPathFor(config);
    if (c.replyIsADir) {
        // The message is not lost: the system log has it after the report, and the next start tells it.
        ASSERT_FALSE(records.empty());
        EXPECT_NE(records.back().find(CrashReport::crashedText), std::string::npos) << records.back();
        EXPECT_EQ(lstat(marker.c_str(), &st), 0);
        return;
    }
    expectCrashRecords(records, pid);
    EXPECT_EQ(testsupport::readFile(reply), std::string(CrashReport::crashedText) + "\n");
    EXPECT_NE(lstat(marker.c_str(), &st), 0) << "the message was delivered: the next start says nothing";
}

INSTANTIATE_TEST_SUITE_P(Runs, CrashWithReplyFile, ::testing::ValuesIn(kReplyCases),
                         [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

TEST(DesktopCrash, TheNextStartSaysThatTheLastRunCrashed) {
    testsupport::XvfbServer display;
    if (display.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    testsupport::TempDir dir;
    PrivateSystemLog systemLog(dir.file("log.sock"));
    ASSERT_TRUE(systemLog.ready());
    const std::string config = dir.file("qvui.ini"), log = dir.file("q.log");
    testsupport::writeFile(config, "[General]\nAutoFind=0\n");
    chmod(config.c_str(), 0600);
    std::map<std::string, std::string> env = testsupport::ProgramEnvironment(dir, display.display())
                                                 .with({{"QV_SYSTEM_LOG_SOCKET", systemLog.path()},
                                                        {"QV_CRASH_ON_PURPOSE", "segv"},
                                                        {"ASAN_OPTIONS", asanOptionsWithoutSegvHandler()}})
                                                 .values();
    const std::string program = testsupport::programPath("Quorvane");
    ChildProcess crashing;
    ASSERT_TRUE(crashing.start(program, {"-c", config, "-l", log}, env));
    const int pid = crashing.pid();
    const std::vector<std::string> records = systemLog.readUntil(kTail);
    EXPECT_GE(crashing.wait(60s), 128) << crashing.stderrText();
    expectCrashRecords(records, pid);
    EXPECT_EQ(crashing.stderrText().find(CrashReport::crashedText), std::string::npos) << "no window to show it in";
    const std::string marker = CrashReport::markerPathFor(config);
    struct stat st;
    ASSERT_EQ(lstat(marker.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    env.erase("QV_CRASH_ON_PURPOSE");
    ChildProcess next;
    ASSERT_TRUE(next.start(program, {"-c", config, "-l", log}, env));
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return testsupport::readFile(log).find("The last run of Quorvane Client ended in a crash") != std::string::npos; },
        60s))
        << testsupport::readFile(log);
    EXPECT_NE(lstat(marker.c_str(), &st), 0) << "told once";
    // The message box beside the main window, both titled with the program's name.
    EXPECT_TRUE(testsupport::waitFor([&] { return display.windows("^Quorvane Client$").size() >= 2; }, 30s));
    display.settle();
    EXPECT_TRUE(display.screenshot(testsupport::screenshotPath("last-run-crashed")));
    next.signal(SIGTERM);
    next.wait(20s);
}
