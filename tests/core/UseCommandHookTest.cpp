// Client hooks and custom device events through "Quorvane -t": hooks at the three key levels run in their
// order around bind and unbind with their log line, a sleeping hook stalls no other command, a hook may
// call the program back, "CUSTOM EVENT" installs and removes hooks and sends the server-side events.
#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

#include "core/UseCommandRig.h"

using namespace std::chrono_literals;

namespace {
// Vendor 0xabcd, product 0x00ef (hook keys use four lower-case hex digits) at address 7.
const std::vector<std::string> kStick = {"--device", "abcd:00ef:7:Maker:Stick"};
// The name that the commands below give the stick at address 7, formed by UseCommandRig::device.
const std::string kDevice = UseCommandRig::device(7);

// Turns each byte into two lower-case hex digits, high nibble first, so "re" gives "7265"; the
// server-events table uses it to spell out the request data.
std::string hexOf(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) out += {digits[c >> 4], digits[c & 15]};
    return out;
}
}  // namespace

// The before-bind keys are listed most specific last, yet the trace expects the address-and-serial
// hook first, then vendor.product, then the serial alone, so the order follows the key's level and
// not the file.
TEST(UseCommandHook, HooksRunInTheirOrderAroundBindAndUnbind) {
    UseCommandRig rig;
    const std::string events = "[Events]\n"
                               "onClientBeforeBind.SN1=" + rig.hook("beforeBind3") + "\n" +
                               "onClientBeforeBind.abcd.00ef=" + rig.hook("beforeBind2") + "\n" +
                               "onClientBeforeBind.abcd.00ef.7.SN1=" + rig.hook("beforeBind1") + "\n" +
                               "onClientAfterBind.abcd.00ef=" + rig.hook("afterBind2") + "\n" +
                               "onClientAfterBind.SN1=" + rig.hook("afterBind3") + "\n" +
                               "onClientBeforeUnbind.abcd.00ef.7.SN1=" + rig.hook("beforeUnbind1") + "\n" +
                               "onClientBeforeUnbind.SN1=" + rig.hook("beforeUnbind3") + "\n" +
                               "onClientAfterUnbind.SN1=" + rig.hook("afterUnbind3") + "; exit 3\n";
    ASSERT_TRUE(rig.start(kStick, events, {7})) << rig.failure();
    EXPECT_EQ(rig.command("USE," + kDevice).text, "OK");
    // waitForTrace wants the whole file to equal this text, so after binding only afterBind2 has
    // written, not afterBind3.
    EXPECT_TRUE(rig.waitForTrace("beforeBind1\nbeforeBind2\nbeforeBind3\nafterBind2\n")) << rig.trace();
    EXPECT_EQ(rig.command("STOP USING," + kDevice).text, "OK");
    // Still an exact match after unbinding: beforeUnbind1 and afterUnbind3 follow, and
    // beforeUnbind3 and afterBind3 are absent.
    EXPECT_TRUE(rig.waitForTrace("beforeBind1\nbeforeBind2\nbeforeBind3\nafterBind2\nbeforeUnbind1\nafterUnbind3\n"))
        << rig.trace();
    // The before hooks end before their request goes out.
    EXPECT_TRUE(rig.waitForLog("Executed /Events/onClientAfterUnbind.SN1 \"" + rig.hook("afterUnbind3") +
                               "; exit 3\" returned 768"))
        << rig.logText();
    // No wait is needed here, because this hook ran before the after-unbind line already seen; a
    // plain echo returns 0.
    EXPECT_NE(rig.logText().find("Executed /Events/onClientBeforeBind.abcd.00ef \"" + rig.hook("beforeBind2") +
                                 "\" returned 0"),
              std::string::npos);
    EXPECT_EQ(rig.stopProgram(), 0);
}

TEST(UseCommandHook, ASleepingHookStallsNoOtherCommand) {
    UseCommandRig rig;
    // The hook writes start, sleeps 30 seconds and only then writes end.
    const std::string events = "[Events]\nonClientAfterBind.SN1=" + rig.hook("start") + "; sleep 30; " +
                               rig.hook("end") + "\n";
    ASSERT_TRUE(rig.start(kStick, events, {7})) << rig.failure();
    EXPECT_EQ(rig.command("USE," + kDevice).text, "OK");
    // Once start is written, the hook is inside its sleep when the next commands go out.
    ASSERT_TRUE(rig.waitForTrace("start\n", 5s)) << rig.trace();
    EXPECT_EQ(rig.command("VERSION").text, "5.4.7");
    EXPECT_EQ(rig.command("STOP USING," + kDevice).text, "OK");
    EXPECT_EQ(rig.trace(), "start\n");  // all answered while the hook still sleeps
    // Stopping must take under 10 s, well below the 30 s sleep, so the exit path does not wait for
    // the hook to end.
    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_EQ(rig.stopProgram(), 0);  // the sleeping hook is stopped on the way out
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 10s);
    // Still only start after the program has exited, so the hook never got as far as writing end.
    EXPECT_EQ(rig.trace(), "start\n");
}

TEST(UseCommandHook, AHookCanCallTheProgramBack) {
    UseCommandRig rig;
    // The hook runs the program itself with -t, its path in single quotes, and appends only that
    // command's stderr to the trace, which the test then expects to read OK.
    const std::string callBack = "'" + UseCommandRig::programPath() + "' -t \"CUSTOM EVENT," + kDevice +
                                 ",port=off\" 2>> '" + rig.tracePath() + "'";
    const std::string events = "[Events]\nonClientAfterBind.SN1=" + callBack + "\n";
    ASSERT_TRUE(rig.start(kStick, events, {7})) << rig.failure();
    EXPECT_EQ(rig.command("USE," + kDevice).text, "OK");
    EXPECT_TRUE(rig.waitForTrace("OK\n")) << rig.trace() << rig.logText();
    // port=off reaches the server as the type 48 request with data 00000000 that the server-events
    // table also lists.
    EXPECT_TRUE(rig.server.waitForLine("REQ type=48 address=7 data=00000000"));
    EXPECT_TRUE(rig.waitForLog("Executed /Events/onClientAfterBind.SN1 ")) << rig.logText();
    EXPECT_EQ(rig.stopProgram(), 0);
}

TEST(UseCommandHook, CustomEventInstallsAndRemovesAClientHook) {
    UseCommandRig rig;
    ASSERT_TRUE(rig.start(kStick, "", {7})) << rig.failure();
    const std::string key = "onClientAfterBind.$VENDOR_ID$.$PRODUCT_ID$";
    // The key and command carry placeholders that the program fills in with the device's vendor
    // and product and the server's serial before saving, as the search below shows.
    EXPECT_EQ(rig.command("CUSTOM EVENT," + kDevice + "," + key + "=" + rig.hook("$SERVER_SERIAL$")).text, "OK");
    // configText rereads the file on each poll, so this waits until the program has saved the
    // hook.
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return rig.configText().find("onClientAfterBind.abcd.00ef=" + rig.hook("SN1")) != std::string::npos; },
        5s))
        << rig.configText();
    EXPECT_EQ(rig.command("USE," + kDevice).text, "OK");
    EXPECT_TRUE(rig.waitForTrace("SN1\n")) << rig.trace();
    EXPECT_EQ(rig.command("STOP USING," + kDevice).text, "OK");

    // The value remove deletes the hook under that key; the search below waits until no
    // onClientAfterBind key is left.
    EXPECT_EQ(rig.command("CUSTOM EVENT," + kDevice + "," + key + "=remove").text, "OK");
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return rig.configText().find("onClientAfterBind") == std::string::npos; }, 5s))
        << rig.configText();
    EXPECT_EQ(rig.command("USE," + kDevice).text, "OK");
    EXPECT_EQ(rig.command("VERSION").status, 0);  // one more round trip after the bind
    // Exactly one SN1 line, so the second bind ran no hook.
    EXPECT_EQ(rig.trace(), "SN1\n");
    EXPECT_EQ(rig.stopProgram(), 0);
}

TEST(UseCommandHook, CustomEventsForTheServer) {
    struct Row {
        const char* text;
        std::string request;  // what the server receives
    };
    // The words match whatever their case; in the reset row the vendor and product placeholders
    // become abcd and 00ef while $ADDRESS$ stays as written, and the text goes to address 0
    // followed by one zero byte.
    const Row rows[] = {
        {"port=on", "REQ type=48 address=7 data=01000000"},
        {"PORT=OFF", "REQ type=48 address=7 data=00000000"},
        {"claim_port", "REQ type=83 address=7 data="},
        {"Release_Port", "REQ type=84 address=7 data="},
        {"reset $VENDOR_ID$:$PRODUCT_ID$ $ADDRESS$", "REQ type=47 address=0 data=" + hexOf("reset abcd:00ef $ADDRESS$") + "00"},
    };
    UseCommandRig rig;
    ASSERT_TRUE(rig.start(kStick, "", {7})) << rig.failure();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // Searching from the current line count keeps lines printed earlier, at start-up or for
        // another row, from satisfying this row.
        const size_t from = rig.server.lines().size();
        EXPECT_EQ(rig.command("CUSTOM EVENT," + kDevice + "," + row.text).text, "OK");
        EXPECT_TRUE(rig.server.waitForLine(row.request, 5s, from));
    }
    EXPECT_EQ(rig.stopProgram(), 0);
}

// A power cycle switches the port off, then on again about a second later (timed as the lines arrive).
TEST(UseCommandHook, APowerCycleSwitchesThePortOffAndOnASecondLater) {
    UseCommandRig rig;
    ASSERT_TRUE(rig.start(kStick, "", {7})) << rig.failure();
    const size_t from = rig.server.lines().size();
    std::chrono::steady_clock::time_point off, on;
    // The watcher starts before the command so it stamps each request as it is printed, whether
    // the command answers before the port is back on or after.
    std::thread watcher([&] {
        if (rig.server.waitForLine("REQ type=48 address=7 data=00000000", 10s, from)) off = std::chrono::steady_clock::now();
        if (rig.server.waitForLine("REQ type=48 address=7 data=01000000", 10s, from)) on = std::chrono::steady_clock::now();
    });
    EXPECT_EQ(rig.command("CUSTOM EVENT," + kDevice + ",power_cycle_port").text, "OK");
    watcher.join();
    // A default time_point has a zero count, so zero here means that line never arrived within 10
    // s.
    ASSERT_NE(off.time_since_epoch().count(), 0);
    ASSERT_NE(on.time_since_epoch().count(), 0);
    EXPECT_GE(on - off, 900ms);
    EXPECT_LE(on - off, 1500ms);
    EXPECT_EQ(rig.stopProgram(), 0);
}

// A server whose serial holds "=", quotes or a subshell: the hook its owner installs with $SERVER_SERIAL$ in key
// and command runs its own command only, with the serial as one word; the serial runs nothing.
namespace {
struct HostileSerial {
    const char* name;
    const char* serial;
};
// Prints a case by its name only, so gtest messages show AnAssignment rather than the raw serial.
void PrintTo(const HostileSerial& c, std::ostream* out) { *out << c.name; }

class UseCommandHostileSerial : public ::testing::TestWithParam<HostileSerial> {};
}  // namespace

TEST_P(UseCommandHostileSerial, RunsNothing) {
    const char* serial = GetParam().serial;
    UseCommandRig rig;
    std::vector<std::string> args = kStick;
    // The hostile serial follows the rig's own --serial SN1, and the trace check below expects it
    // to be the serial the hook receives.
    args.insert(args.end(), {"--serial", serial});
    ASSERT_TRUE(rig.start(args, "", {7})) << rig.failure();
    EXPECT_EQ(rig.command("CUSTOM EVENT," + kDevice + ",onClientAfterBind.$SERVER_SERIAL$=" +
                          rig.hook("$SERVER_SERIAL$"))
                  .text,
              "OK");
    EXPECT_TRUE(testsupport::waitFor([&] { return rig.configText().find("onClientAfterBind") != std::string::npos; },
                                     5s))
        << rig.configText();
    EXPECT_EQ(rig.command("USE," + kDevice).text, "OK");
    // The trace must equal the serial and a line end exactly, so the hook's echo printed the
    // serial unchanged.
    EXPECT_TRUE(rig.waitForTrace(std::string(serial) + "\n")) << rig.trace() << rig.configText();
    EXPECT_EQ(rig.stopProgram(), 0);
    // Each serial tries to create a file named PWNED in the working directory; its absence shows
    // none of that text ran as a command.
    EXPECT_NE(access("PWNED", F_OK), 0);
}

// Each case gets its fixed name as a suffix, since gtest test names allow only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Serials, UseCommandHostileSerial,
    ::testing::Values(HostileSerial{"AnAssignment", "a=touch PWNED;#"},
                      HostileSerial{"Quotes", "x'; touch PWNED; echo '"},
                      HostileSerial{"Substitutions", "$(touch PWNED)`touch PWNED`"}),
    [](const ::testing::TestParamInfo<HostileSerial>& info) { return std::string(info.param.name); });
