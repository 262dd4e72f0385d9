#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/EventBus.h"
#include "foundation/FileCustomLog.h"
#include "foundation/LogItemEvent.h"
#include "foundation/MemoryCustomLog.h"
#include "foundation/PeerLog.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/PosixEventLog.h"
#include "foundation/RepeatedLineFilter.h"
#include "support/ChildProcess.h"
#include "support/PrivateMounts.h"
#include "support/StartedTimers.h"
#include "support/WxTestApp.h"

namespace {
using testsupport::TempDir;

const char* const kStamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )";

std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool matches(const std::string& line, const std::string& pattern) {
    return std::regex_match(line, std::regex(kStamp + pattern));
}

// Runs every queued bus event (the memory log can queue thousands).
void drainBus() {
    testsupport::ensureApp();
    wxAppConsole* app = wxAppConsole::GetInstance();
    for (int round = 0; round < 100000 && app->HasPendingEvents(); ++round) app->ProcessPendingEvents();
}

// Collects the log-related bus events while it lives.
struct BusRecorder {
    BusRecorder() {
        testsupport::ensureApp();
        drainBus();
        subscriptions.add<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(this, &BusRecorder::onMessageBox);
        subscriptions.add<EVT_LOGGED_ITEM>(this, &BusRecorder::onLoggedItem);
        subscriptions.add<EVT_LOG_CLEARED>(this, &BusRecorder::onLogCleared);
    }
    void onMessageBox(wxThreadEvent& event) {
        if (auto box = Bus::payloadOf<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(event)) boxes.push_back(*box);
    }
    void onLoggedItem(wxThreadEvent& event) {
        if (auto item = Bus::payloadOf<EVT_LOGGED_ITEM>(event)) items.push_back(*item);
    }
    void onLogCleared(wxThreadEvent&) { ++cleared; }

    std::vector<MessageBoxEvent> boxes;
    std::vector<LogItemEvent> items;
    int cleared = 0;
    Bus::Subscriptions subscriptions;  // last: unbinds first
};

wxLogRecordInfo recordInfo() { return wxLogRecordInfo(__FILE__, __LINE__, "test", "qv/test"); }

}  // namespace

TEST(LogFile, StartsWithHeaderAndWritesOneLinePerRecord) {
    TempDir dir;
    const std::string path = dir.file("client.log");
    testsupport::StartedTimers timers;
    {
        FileCustomLog log(wxString::FromUTF8(path.c_str()), timers);
        ASSERT_TRUE(log.isOpen());
        log.LogRecord(wxLOG_Error, "Connection refused", recordInfo());
        log.LogRecord(wxLOG_FatalError, "fatal", recordInfo());
        log.LogRecord(wxLOG_Warning, "careful", recordInfo());
        log.LogRecord(wxLOG_Message, "hello", recordInfo());
        log.LogRecord(wxLOG_Info, "info", recordInfo());
        log.LogRecord(wxLOG_Debug, "debug", recordInfo());
        log.LogRecord(wxLOG_Trace, "trace", recordInfo());
        log.LogRecord(wxLOG_Message, "two\nlines", recordInfo());
        log.LogRecord(wxLOG_Message, wxString::FromUTF8(u8"Gerät über"), recordInfo());
    }
    const std::vector<std::string> lines = readLines(path);
    const std::vector<std::string> expected = {
        "INFO  :Log Started", "ERROR :Connection refused", "FATAL :fatal", "WARN  :careful", "INFO  :hello",
        "INFO  :info",        "INFO  :debug",              "INFO  :trace", "INFO  :two[\\\\]nlines",
    };
    ASSERT_EQ(lines.size(), expected.size() + 1) << "one line per record, its line ends escaped";
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(matches(lines[i], expected[i])) << lines[i];
    EXPECT_TRUE(matches(lines[9], u8"INFO  :Gerät über")) << lines[9];  // UTF-8, no byte order mark

    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0002, 0u) << "never world-writable";
    EXPECT_EQ(st.st_mode & 0600, 0600u);
}

// A line repeated thousands of times (a peer repeating one bad message) takes a few lines of the file: the
// first, then one count; other texts in between are written as they come.
TEST(LogFile, ARepeatedLineIsCountedNotWrittenEachTime) {
    TempDir dir;
    const std::string path = dir.file("client.log");
    testsupport::StartedTimers timers;
    {
        FileCustomLog log(wxString::FromUTF8(path.c_str()), timers);
        for (int i = 0; i < 5000; ++i) {
            log.LogRecord(wxLOG_Error, "connection 3: no handler for message type 99", recordInfo());
            if (i == 10) log.LogRecord(wxLOG_Message, "something else", recordInfo());
        }
    }
    const std::vector<std::string> lines = readLines(path);
    ASSERT_GE(lines.size(), 4u);
    ASSERT_LE(lines.size(), 12u) << "a count at most once a second, and one at the close";
    EXPECT_TRUE(matches(lines[1], "ERROR :connection 3: no handler for message type 99")) << lines[1];
    EXPECT_TRUE(matches(lines[2], "INFO  :something else")) << lines[2];
    size_t counted = 1;
    const std::regex repeated(R"(.*type 99 \(repeated (\d+) times\)$)");
    for (size_t i = 3; i < lines.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, repeated)) << lines[i];
        counted += std::stoul(match[1]);
    }
    EXPECT_EQ(counted, 5000u);
}

// The count of a line that comes twice reaches the file once its second has passed, though no later line
// comes to carry it and the file stays open.
TEST(LogFile, ACountIsWrittenWhenItsWindowPassesWithoutALaterLine) {
    using namespace std::chrono_literals;
    TempDir dir;
    const std::string path = dir.file("client.log");
    testsupport::StartedTimers timers;
    FileCustomLog log(wxString::FromUTF8(path.c_str()), timers);
    log.LogRecord(wxLOG_Warning, "link lost", recordInfo());
    log.LogRecord(wxLOG_Warning, "link lost", recordInfo());
    std::vector<std::string> lines;
    EXPECT_TRUE(testsupport::waitFor([&] { return (lines = readLines(path)).size() >= 3; }, 30s));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(matches(lines[1], "WARN  :link lost")) << lines[1];
    EXPECT_TRUE(matches(lines[2], R"(WARN  :link lost \(repeated 1 times\))")) << lines[2];
}

TEST(RepeatedLineFilter, CountsWithinTheWindowAndSummarisesOncePerWindow) {
    using namespace std::chrono_literals;
    RepeatedLineFilter filter(1s, 4);
    const auto t0 = RepeatedLineFilter::Clock::time_point{} + 100s;
    auto texts = [](const std::vector<RepeatedLineFilter::Line>& lines) {
        std::vector<std::string> out;
        for (const auto& line : lines) out.push_back(line.text.utf8_string());
        return out;
    };
    using Texts = std::vector<std::string>;
    EXPECT_EQ(texts(filter.admit(wxLOG_Error, "a", t0)), Texts{"a"});
    EXPECT_EQ(texts(filter.admit(wxLOG_Error, "a", t0 + 100ms)), Texts{});
    EXPECT_EQ(texts(filter.admit(wxLOG_Error, "a", t0 + 900ms)), Texts{});
    EXPECT_EQ(texts(filter.admit(wxLOG_Error, "b", t0 + 950ms)), Texts{"b"});
    // After the window: the held repeats and this one in one line.
    EXPECT_EQ(texts(filter.admit(wxLOG_Error, "a", t0 + 1100ms)), (Texts{"a (repeated 3 times)"}));
    EXPECT_EQ(texts(filter.admit(wxLOG_Error, "a", t0 + 1200ms)), Texts{});
    // Another text after the window writes the count that is due; a quiet text is forgotten.
    EXPECT_EQ(texts(filter.admit(wxLOG_Error, "c", t0 + 2500ms)), (Texts{"a (repeated 1 times)", "c"}));
    EXPECT_EQ(texts(filter.admit(wxLOG_Error, "b", t0 + 2600ms)), Texts{"b"});
    EXPECT_EQ(texts(filter.admit(wxLOG_Error, "b", t0 + 2700ms)), Texts{});
    EXPECT_EQ(texts(filter.drain()), (Texts{"b (repeated 1 times)"}));
    // More texts at once than it tracks: their counts are written and it starts afresh.
    for (const char* text : {"1", "2", "3", "4"}) filter.admit(wxLOG_Error, text, t0 + 3s);
    filter.admit(wxLOG_Error, "4", t0 + 3s);
    EXPECT_EQ(texts(filter.admit(wxLOG_Error, "5", t0 + 3s)), (Texts{"4 (repeated 1 times)", "5"}));

    // A count that no later line carries is due once its window has passed.
    RepeatedLineFilter quiet(1s);
    quiet.admit(wxLOG_Error, "d", t0);
    EXPECT_FALSE(quiet.nextDue()) << "nothing held back";
    quiet.admit(wxLOG_Error, "d", t0 + 300ms);
    EXPECT_EQ(quiet.nextDue(), t0 + 1s);
    EXPECT_EQ(texts(quiet.due(t0 + 900ms)), Texts{});
    EXPECT_EQ(texts(quiet.due(t0 + 1s)), (Texts{"d (repeated 1 times)"}));
    EXPECT_FALSE(quiet.nextDue());
}

// The first failure of a kind at error level, its repeats at message level (the DNS-SD browse): the repeats
// are counted apart and their summary keeps their level.
TEST(RepeatedLineFilter, ALineAtAnotherLevelIsCountedApart) {
    using namespace std::chrono_literals;
    RepeatedLineFilter filter(1s);
    const auto t0 = RepeatedLineFilter::Clock::time_point{} + 100s;
    using Lines = std::vector<std::pair<wxLogLevel, std::string>>;
    auto lines = [](const std::vector<RepeatedLineFilter::Line>& out) {
        Lines result;
        for (const auto& line : out) result.emplace_back(line.level, line.text.utf8_string());
        return result;
    };
    EXPECT_EQ(lines(filter.admit(wxLOG_Error, "browse failed", t0)), (Lines{{wxLOG_Error, "browse failed"}}));
    EXPECT_EQ(lines(filter.admit(wxLOG_Message, "browse failed", t0 + 100ms)), (Lines{{wxLOG_Message, "browse failed"}}));
    EXPECT_EQ(lines(filter.admit(wxLOG_Message, "browse failed", t0 + 200ms)), Lines{});
    EXPECT_EQ(lines(filter.admit(wxLOG_Message, "browse failed", t0 + 300ms)), Lines{});
    EXPECT_EQ(lines(filter.due(t0 + 1100ms)), (Lines{{wxLOG_Message, "browse failed (repeated 2 times)"}}));
}

TEST(LogFile, AppendsToAnExistingFile) {
    TempDir dir;
    const std::string path = dir.file("client.log");
    testsupport::StartedTimers timers;
    std::ofstream(path) << "earlier line\n";
    { FileCustomLog log(wxString::FromUTF8(path.c_str()), timers); }
    const std::vector<std::string> lines = readLines(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "earlier line");
    EXPECT_TRUE(matches(lines[1], "INFO  :Log Started"));
}

TEST(LogFile, ClearEventLeavesOnlyAFreshHeader) {
    TempDir dir;
    const std::string path = dir.file("client.log");
    testsupport::StartedTimers timers;
    BusRecorder recorder;
    FileCustomLog log(wxString::FromUTF8(path.c_str()), timers);
    log.LogRecord(wxLOG_Error, "before clear", recordInfo());
    ASSERT_EQ(readLines(path).size(), 2u);

    Bus::postSignal<EVT_CLEAR_LOG>();
    drainBus();
    std::vector<std::string> lines = readLines(path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(matches(lines[0], "INFO  :Log Started"));
    log.LogRecord(wxLOG_Warning, "after clear", recordInfo());
    lines = readLines(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(matches(lines[1], "WARN  :after clear"));
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST(LogFile, OpenFailurePostsTheErrorMessageOncePerAttempt) {
    TempDir dir;
    const std::string path = dir.file("missing-dir/client.log");
    testsupport::StartedTimers timers;
    BusRecorder recorder;
    FileCustomLog log(wxString::FromUTF8(path.c_str()), timers);
    EXPECT_FALSE(log.isOpen());
    log.LogRecord(wxLOG_Error, "dropped", recordInfo());  // no file: dropped, no crash
    drainBus();
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text, wxString::Format("The log file %s cannot be opened (%d)", path, ENOENT));
    EXPECT_EQ(recorder.boxes[0].style, 516);

    Bus::postSignal<EVT_CLEAR_LOG>();  // a clear tries again and fails again
    drainBus();
    EXPECT_EQ(recorder.boxes.size(), 2u);
    EXPECT_FALSE(log.isOpen());
}

TEST(LogMemory, EachRecordIsPostedAndClearEmptiesTheList) {
    BusRecorder recorder;
    MemoryCustomLog log;
    wxLogRecordInfo info = recordInfo();
    info.StoreValue("qv.extra", "kept");
    log.LogRecord(wxLOG_Error, "first", info);
    log.LogRecord(wxLOG_Warning, "second", recordInfo());
    EXPECT_EQ(log.recordCount(), 2u);
    drainBus();
    ASSERT_EQ(recorder.items.size(), 2u);
    EXPECT_EQ(recorder.items[0].level, static_cast<unsigned long>(wxLOG_Error));
    EXPECT_EQ(recorder.items[0].msg, "first");
    EXPECT_STREQ(recorder.items[0].info.component, "qv/test");
    wxString extra;
    EXPECT_TRUE(recorder.items[0].info.GetStrValue("qv.extra", &extra));  // deep copy of the extra values
    EXPECT_EQ(extra, "kept");
    EXPECT_EQ(recorder.items[1].msg, "second");

    Bus::postSignal<EVT_CLEAR_LOG>();
    drainBus();
    EXPECT_EQ(recorder.cleared, 1);
    EXPECT_EQ(log.recordCount(), 0u);
    EXPECT_EQ(recorder.items.size(), 2u);
}

// A record a server or a retry causes (PeerLog) reaches the target at its level with its mark, which the
// log viewer reads; a record logged the usual way carries none.
TEST(LogMemory, APeersRecordKeepsItsLevelAndItsMark) {
    BusRecorder recorder;
    MemoryCustomLog log;
    wxLog* previous = wxLog::SetActiveTarget(&log);
    PeerLog::error("connection %u: %s", 3u, "a document nobody asked for");
    PeerLog::warning("%s", "the link failed again");
    wxLogError("%s", "the user's own action failed");
    wxLog::SetActiveTarget(previous);
    drainBus();
    ASSERT_EQ(recorder.items.size(), 3u);
    EXPECT_EQ(recorder.items[0].level, static_cast<unsigned long>(wxLOG_Error));
    EXPECT_EQ(recorder.items[0].msg, "connection 3: a document nobody asked for");
    EXPECT_TRUE(PeerLog::isPeerCaused(recorder.items[0].info));
    EXPECT_EQ(recorder.items[1].level, static_cast<unsigned long>(wxLOG_Warning));
    EXPECT_TRUE(PeerLog::isPeerCaused(recorder.items[1].info));
    EXPECT_EQ(recorder.items[2].level, static_cast<unsigned long>(wxLOG_Error));
    EXPECT_FALSE(PeerLog::isPeerCaused(recorder.items[2].info));
}

TEST(LogMemory, KeepsOnlyTheNewestRecords) {
    testsupport::ensureApp();
    MemoryCustomLog log;
    const size_t total = MemoryCustomLog::kMaxRecords + 5;
    for (size_t i = 0; i < total; ++i) log.LogRecord(wxLOG_Message, wxString::Format("%zu", i), recordInfo());
    drainBus();
    const std::vector<LogItem> records = log.records();
    ASSERT_EQ(records.size(), MemoryCustomLog::kMaxRecords);
    EXPECT_EQ(records.front().msg, "5");
    EXPECT_EQ(records.back().msg, wxString::Format("%zu", total - 1));
}

TEST(LogMemory, RecordsFromOtherThreadsArriveOnTheMainThread) {
    testsupport::ensureApp();
    MemoryCustomLog log;
    wxLog* previous = wxLog::SetActiveTarget(&log);
    wxLogMessage("from the main thread");
    EXPECT_EQ(log.recordCount(), 1u);  // delivered at once on the main thread

    std::thread worker([] { wxLogError("from a worker"); });
    worker.join();
    EXPECT_EQ(log.recordCount(), 1u) << "held back until the main thread flushes";
    wxLog::FlushActive();
    const std::vector<LogItem> records = log.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].msg, "from a worker");
    EXPECT_EQ(records[1].level, static_cast<unsigned long>(wxLOG_Error));
    EXPECT_NE(records[1].info.threadId, wxThread::GetCurrentId());
    wxLog::SetActiveTarget(previous);
    drainBus();
}

namespace {
// The system log of one test: a datagram socket bound at /dev/log inside a private /dev of the calling
// thread's own mount namespace (see PrivateMounts), so the machine's own /dev/log (a journal, a syslog
// daemon) is neither reached nor needed, and parallel runs each have their own.
class DevLogCapture {
public:
    DevLogCapture() {
        reason = testsupport::enterPrivateDevFolder();
        if (!reason.empty()) return;
        fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", kPath);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            reason = std::string("cannot bind /dev/log: ") + std::strerror(errno);
            if (fd >= 0) close(fd);
            fd = -1;
        }
    }
    ~DevLogCapture() {
        if (fd >= 0) close(fd);
    }
    bool ready() const { return fd >= 0; }

    // The next datagram, or nothing within two seconds.
    std::optional<std::string> next() {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) != 1) return std::nullopt;
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0) return std::nullopt;
        return std::string(buffer, static_cast<size_t>(n));
    }

    std::string reason;

private:
    static constexpr const char* kPath = "/dev/log";
    int fd = -1;
};
}  // namespace

// Whether a system log takes records at a path: a socket that accepts a connection, datagram or stream;
// nothing there, a file or a socket nobody serves is no system log.
TEST(LogSystem, ReachableOnlyWhereASystemLogListens) {
    testsupport::TempDir dir;
    auto bound = [&](const std::string& name, int type) {
        const std::string path = dir.file(name);
        const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path;
        if (type == SOCK_STREAM) listen(fd, 1);
        return std::make_pair(fd, path);
    };
    const auto datagram = bound("dgram", SOCK_DGRAM);
    const auto stream = bound("stream", SOCK_STREAM);
    const auto closed = bound("closed", SOCK_DGRAM);
    close(closed.first);
    testsupport::writeFile(dir.file("file"), "");
    EXPECT_TRUE(PosixEventLog::reachable(datagram.second.c_str()));
    EXPECT_TRUE(PosixEventLog::reachable(stream.second.c_str()));
    EXPECT_FALSE(PosixEventLog::reachable(closed.second.c_str()));
    EXPECT_FALSE(PosixEventLog::reachable(dir.file("file").c_str()));
    EXPECT_FALSE(PosixEventLog::reachable(dir.file("missing").c_str()));
    close(datagram.first);
    close(stream.first);
}

TEST(LogSystem, EveryRecordGoesToTheSystemLogAtAlertPriority) {
    testsupport::ensureApp();  // the log target binds its bus event on the application object
    // On a thread of its own: only that thread enters the private mount namespace of the capture. The
    // main thread waits meanwhile.
    std::string skipped;
    std::vector<std::optional<std::string>> datagrams;
    std::thread logging([&] {
        DevLogCapture capture;
        if (!capture.ready()) {
            skipped = capture.reason;
            return;
        }
        {
            PosixEventLog log;
            log.LogRecord(wxLOG_Error, wxString::FromUTF8(u8"disk failed: Gerät"), recordInfo());
            log.LogRecord(wxLOG_Info, "just info", recordInfo());
        }
        for (int i = 0; i < 2; ++i) datagrams.push_back(capture.next());
    });
    logging.join();
    if (!skipped.empty()) GTEST_SKIP() << skipped;
    const std::string expected[] = {u8"disk failed: Gerät", "just info"};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(datagrams[i]) << "no record for " << expected[i];
        EXPECT_EQ(datagrams[i]->rfind("<9>", 0), 0u) << *datagrams[i];  // user facility, alert priority
        EXPECT_NE(datagrams[i]->find("Quorvane Client: " + expected[i]), std::string::npos) << *datagrams[i];
    }
}
