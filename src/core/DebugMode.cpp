/*
 * Runs the debug-mode toggle: each toggle checks that exactly one server is connected, asks before
 * switching on, flips the flag and posts the new driver level with the period's marker. Switching
 * off posts EVT_DEBUG_FINISHED, whose handler hands the same marker to the capture.
 */
#include "core/DebugMode.h"

#include <chrono>

#include "foundation/Application.h"
#include "core/DriverControlHost.h"
#include "foundation/EventBus.h"
#include "foundation/MessageBoxEvent.h"
#include "foundation/SetDebugLevelPayload.h"
#include "foundation/MessageBoxStyle.h"

const char* const DebugMode::noServerText = "Please connect to a server before using Debug Mode";
const char* const DebugMode::severalServersText = "Please connect to only *one* server before using Debug Mode";
const char* const DebugMode::questionText =
    "Debug mode will log USB messages to disk for later analysis.\n\nWould you like to use Debug Mode?";
const char* const DebugMode::onText =
    "Debug mode is on: the USB driver logs the USB messages of this server until debug mode is switched off "
    "again (Alt+D), which collects them.";

namespace {
constexpr int64_t kStyleError = MessageBoxStyle::error;
constexpr int kYes = MessageBoxStyle::yes;
}  // namespace

DebugMode::DebugMode(Application& app, DriverControlHost& host, DebugLogFiles files, TimerService& timers)
    : app_(app), host_(host), capture_(std::move(files), timers) {}

DebugMode::~DebugMode() { shutdown(); }

void DebugMode::bindEvents() {
    if (bound_ || !Bus::target()) return;
    subscriptions_.add<EVT_TOGGLE_DEBUG>(this, &DebugMode::handleToggleDebug);
    subscriptions_.add<EVT_DEBUG_FINISHED>(this, &DebugMode::handleDebugFinished);
    bound_ = true;
}

void DebugMode::unbindEvents() {
    if (!bound_) return;
    subscriptions_.clear();
    bound_ = false;
}

// Unbinding first keeps another finished event from reaching the capture once it has been stopped.
void DebugMode::shutdown() {
    unbindEvents();
    capture_.stop();
}

wxString DebugMode::utcMicroseconds() {
    // Time since the system clock's epoch in whole microseconds, written as decimal digits.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return wxString::Format("%lld",
                            static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
}

void DebugMode::handleToggleDebug(wxThreadEvent&) {
    const int servers = host_.connectionCount();
    // Zero and two or more servers each get their own message, and nothing changes.
    if (servers != 1) {
        Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(
            MessageBoxEvent(servers == 0 ? noServerText : severalServersText, kStyleError));
        return;
    }
    // The question is asked only when switching on; switching off needs no answer.
    if (!app_.flags.debugMode && host_.askQuestion(questionText, questionStyle) != kYes) return;
    host_.bindClientDriver();  // a bridge that cannot start leaves the level without a receiver
    app_.flags.debugMode = !app_.flags.debugMode;
    // A new marker is taken only at the start of a period and kept, so the off level and the
    // capture carry the same marker as the on level.
    if (app_.flags.debugMode) marker_ = utcMicroseconds();
    // The level is 1 while on and 0 when off.
    Bus::post<EVT_SET_DRIVER_DEBUG_LEVEL>(SetDebugLevelPayload(app_.flags.debugMode ? 1 : 0, marker_));
    if (app_.flags.debugMode)
        Bus::post<EVT_DISPLAY_SINGLE_MESSAGE_BOX>(MessageBoxEvent(onText, MessageBoxStyle::information));
    else
        Bus::postSignal<EVT_DEBUG_FINISHED>();
}

// marker_ is still the one set when the period started.
void DebugMode::handleDebugFinished(wxThreadEvent&) { capture_.capture(marker_.utf8_string()); }
