/*
 * Screens URLs before the shell gets them, records rating calls and keeps track of timed events.
 * The event dates live in the user defaults, and RescheduleLocalNotifications derives the schedule
 * and the badge from what is stored there, so a change has to be written before it runs.
 * UpdateNotification reads both stored lists, moves one name between them, writes them back and
 * then reschedules. The schedule, badge, battery, orientation and pending remote request sit in
 * one global state that setters change and getters read.
 */
#include "platform/host/HostDeviceBridge.h"

#include "platform/host/HostDevice.h"
#include "platform/host/HostLocale.h"
#include "platform/host/HostUserDefaults.h"
#include "platform/ios/PlatformShell.h"
#include "platform/ios/iPhone_GameAppDelegate.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <sys/time.h>

namespace {

constexpr const char kPendingEvents[] = "pendingEvents";
constexpr const char kFiredEvents[] = "firedEvents";
constexpr int32_t kRemoteBadgeAndAlert = 5;

// Everything here returns to its start value when a fresh BridgeState is assigned, so a new field
// needs a default initialiser to take part in the reset.
struct BridgeState {
    std::vector<std::string> mRatingCalls;
    std::vector<HostLocalNotification> mScheduled;
    int32_t mBadge = 0;
    int32_t mRemoteRequest = 0;
    float mBatteryLevel = -1.0f;
    int32_t mBatteryCondition = kHostBatteryUnknown;
    int32_t mOrientation = -1; // -1: the device facts' orientation
};

BridgeState gState;
HostDeviceClock gClock = nullptr;

// Wall-clock time with a fraction, on the same 1970 scale as the dates from mktime; a monotonic
// clock could not be compared with them.
double Now() {
    if (gClock)
        return gClock();
    timeval now{};
    gettimeofday(&now, nullptr);
    return double(now.tv_sec) + double(now.tv_usec) / 1e6;
}

// "scheme:" with the scheme's RFC 3986 characters; false when the text has none.
bool SchemeOf(const char* text, std::string& scheme) {
    const char* colon = std::strchr(text, ':');
    if (!colon || colon == text)
        return false;
    for (const char* c = text; c < colon; ++c) {
        const bool letter = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z');
        const bool other = (*c >= '0' && *c <= '9') || *c == '+' || *c == '-' || *c == '.';
        // Digits, '+', '-' and '.' count only after the first character: "h2:" passes, "2h:" does
        // not.
        if (!letter && !(c > text && other))
            return false;
        // Lower case lets "HTTPS:" match the plain comparison in CanOpenURL. Characters are
        // appended, so the caller passes an empty string.
        scheme += char(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
    }
    return true;
}

// The stored pending events (a member of another type, or a date that is not a number, counts as
// missing) and fired names (non-text items are dropped).
bool ReadPending(std::map<std::string, double>& pending) {
    const HostJsonValue* stored = HostUserDefaultsFind(kPendingEvents);
    if (!stored || !stored->IsObject())
        return false;
    for (const auto& member : stored->GetMembers()) {
        double date = 0.0;
        if (member.second.GetNumber(date))
            pending.emplace(member.first, date);
    }
    return true;
}

// The set drops duplicate names and sorts the rest, so the list UpdateNotification writes back
// holds each name once.
std::set<std::string> ReadFired() {
    std::set<std::string> fired;
    const HostJsonValue* stored = HostUserDefaultsFind(kFiredEvents);
    if (!stored)
        return fired;
    for (const HostJsonValue& item : stored->GetItems()) {
        std::string name;
        if (item.GetText(name))
            fired.insert(name);
    }
    return fired;
}

// mktime in the local zone; false when the components or the result do not fit.
bool MakeDate(int32_t month, int32_t day, int32_t year, int32_t hour, int32_t minute, double& out) {
    // Widened to 64 bits first, as subtracting from a year or month near INT_MIN would overflow an
    // int. Month 13 of 2024 gives tm_mon 12 and tm_year 124, which mktime carries on to January
    // 2025.
    const int64_t tmYear = int64_t(year) - 1900;
    const int64_t tmMonth = int64_t(month) - 1;
    if (tmYear < INT_MIN || tmYear > INT_MAX || tmMonth < INT_MIN)
        return false;
    std::tm parts{};
    parts.tm_year = int(tmYear);
    parts.tm_mon = int(tmMonth);
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    // A negative value makes mktime work out itself whether daylight saving time applies on that
    // date.
    parts.tm_isdst = -1;
    // A result of -1 is also the valid second before 1970 began, so errno tells the two apart; a
    // value left from an earlier call would turn that date into a failure.
    errno = 0;
    const time_t date = std::mktime(&parts);
    if (date == time_t(-1) && errno != 0)
        return false;
    out = double(date);
    return true;
}

std::string Printable(const char* text) {
    std::string out(text);
    for (char& c : out) {
        // The cast keeps UTF-8 bytes from 0x80 up: as negative chars they would count as below
        // 0x20 and turn into '?'.
        if ((unsigned char)c < 0x20 || c == 0x7F)
            c = '?';
    }
    return out;
}

} // namespace

// ---- URLs ----

bool CanOpenURL(const char* text) {
    std::string scheme;
    // The null test has to come first, and the length limit spares the scheme scan overlong text.
    if (!text || std::strlen(text) > kHostMaxUrlLength || !SchemeOf(text, scheme))
        return false;
    return scheme == "http" || scheme == "https";
}

void OpenURL(const char* text) {
    if (!CanOpenURL(text)) {
        HostLogLine("open-url refused: not an http or https URL (%zu bytes)", text ? std::strlen(text) : size_t(0));
        return;
    }
    ShellOpenURL(String(Printable(text).c_str()));
}

String GetLaunchURL() {
    iPhone_GameAppDelegate* delegate = GetAppDelegate();
    return delegate && delegate->HasLaunchURL() ? delegate->GetLaunchURL() : String();
}

bool IsExportMode() {
    iPhone_GameAppDelegate* delegate = GetAppDelegate();
    return delegate && delegate->IsExportMode();
}

// ---- Rating ----

void RatingSetStrings(const char* title, const char* message, const char* rateButton, const char* laterButton,
                      const char* cancelButton) {
    std::string line = "strings";
    const char* names[5] = {"title", "message", "rate", "later", "cancel"};
    const char* texts[5] = {title, message, rateButton, laterButton, cancelButton};
    for (int32_t i = 0; i < 5; ++i) {
        if (texts[i])
            line += std::string(" ") + names[i] + "=" + texts[i];
    }
    gState.mRatingCalls.push_back(line);
}

void RatingSetParameters(int32_t daysUntilPrompt, int32_t daysUntilReminder, int32_t usesUntilPrompt,
                         int32_t eventsUntilPrompt) {
    gState.mRatingCalls.push_back("parameters " + std::to_string(daysUntilPrompt) + " " +
                                  std::to_string(daysUntilReminder) + " " + std::to_string(usesUntilPrompt) + " " +
                                  std::to_string(eventsUntilPrompt));
}

void RatingEventNotify(bool mayPrompt) { gState.mRatingCalls.push_back(mayPrompt ? "event 1" : "event 0"); }

const std::vector<std::string>& GetHostRatingCalls() { return gState.mRatingCalls; }

// ---- Notifications ----

void RescheduleLocalNotifications() {
    // Cleared before the stored events are read, so the early return below also leaves nothing
    // scheduled.
    gState.mScheduled.clear();
    std::map<std::string, double> pending;
    if (!ReadPending(pending)) {
        gState.mBadge = 0;
        return;
    }
    std::vector<std::pair<double, std::string>> byDate;
    for (const auto& each : pending)
        byDate.emplace_back(each.second, each.first);
    // Pairs sort by date and then by name, which gives events with equal dates a stable order and
    // so stable badge numbers.
    std::sort(byDate.begin(), byDate.end());
    const double now = Now();
    int32_t passed = 0;
    for (size_t i = 0; i < byDate.size(); ++i) {
        // Passed events keep their place in the count. With dates 10, 20 and 30 and the clock at
        // 15, the icon badge is 1 and the other two are scheduled with badges 2 and 3. A date
        // equal to now counts as passed.
        if (byDate[i].first > now)
            gState.mScheduled.push_back(HostLocalNotification{byDate[i].second, byDate[i].first, int32_t(i) + 1});
        else
            ++passed;
    }
    gState.mBadge = passed;
}

void ClearNotifications() {
    HostUserDefaultsRemove(kPendingEvents);
    HostUserDefaultsSynchronize();
    RescheduleLocalNotifications();
}

bool UpdateNotification(const char* name, int32_t month, int32_t day, int32_t year, int32_t hour, int32_t minute) {
    double date = 0.0;
    if (!name || !MakeDate(month, day, year, hour, minute, date))
        return false;
    std::map<std::string, double> pending;
    // The answer is not needed: without a stored object the map stays empty and the first event
    // starts a new one.
    ReadPending(pending);
    std::set<std::string> fired = ReadFired();
    bool result = false;
    // A future date takes the name out of the fired set, so the event can fire again later.
    // Otherwise the name must leave the pending map before it is added to the fired set; a name
    // that was not pending is never recorded as fired.
    if (date > Now()) {
        fired.erase(name);
        pending[name] = date;
    } else if (pending.erase(name) != 0 && fired.insert(name).second) {
        result = true;
    }
    // Both lists are rebuilt whole, so stored members that the readers dropped disappear from the
    // defaults here.
    HostJsonValue pendingValue = HostJsonValue::Object();
    for (const auto& each : pending)
        pendingValue.Set(each.first, HostJsonValue::Number(each.second));
    HostJsonValue firedValue = HostJsonValue::Array();
    for (const std::string& each : fired)
        firedValue.Append(HostJsonValue::Text(each));
    HostUserDefaultsSet(kPendingEvents, std::move(pendingValue));
    HostUserDefaultsSet(kFiredEvents, std::move(firedValue));
    HostUserDefaultsSynchronize();
    RescheduleLocalNotifications();
    return result;
}

// A reference to the live list: the next reschedule clears and refills it, so a caller that needs
// the old entries copies them.
const std::vector<HostLocalNotification>& GetHostScheduledNotifications() { return gState.mScheduled; }
int32_t GetHostIconBadgeNumber() { return gState.mBadge; }

void RegisterForRemoteNotifications() { gState.mRemoteRequest = kRemoteBadgeAndAlert; }

// Reading clears the request, so several registrations before one call are answered once, and a
// second call gives 0.
int32_t TakeHostRemoteRegistrationRequest() {
    const int32_t types = gState.mRemoteRequest;
    gState.mRemoteRequest = 0;
    return types;
}

void SetHostDeviceClockForTests(HostDeviceClock clock) { gClock = clock; }

// ---- Locale ----

void GetCountryCode(char* buffer, int32_t size) { CopyAsciiString(HostGetCountryCode().c_str(), buffer, size); }

void CopyAsciiString(const char* text, char* buffer, int32_t size) {
    if (!buffer || size < 1)
        return;
    int32_t i = 0;
    // One byte stays free for the zero: size 3 and "DEU" store "DE". Each byte of a multi-byte
    // UTF-8 character is above 127, so such a character drops out whole. Null text gives an empty
    // string.
    for (const char* c = text; c && *c && i + 1 < size; ++c) {
        if ((unsigned char)*c <= 127)
            buffer[i++] = *c;
    }
    buffer[i] = 0;
}

// ---- Battery and orientation ----

void SetHostBattery(float level, int32_t condition) {
    // Written as a range test so that NaN, which fails both comparisons, also becomes -1.
    gState.mBatteryLevel = level >= 0.0f && level <= 1.0f ? level : -1.0f;
    gState.mBatteryCondition =
        condition >= kHostBatteryUnknown && condition <= kHostBatteryFull ? condition : kHostBatteryUnknown;
}

float GetHostBatteryLevel() { return gState.mBatteryLevel; }
int32_t GetHostBatteryCondition() { return gState.mBatteryCondition; }

void SetHostDeviceOrientation(int32_t orientation) {
    // An ignored value leaves the last report in force; -1 cannot be set here, so only the reset
    // brings back the device facts' orientation.
    if (orientation >= 0 && orientation <= 6)
        gState.mOrientation = orientation;
}

int32_t GetHostDeviceOrientation() {
    return gState.mOrientation >= 0 ? gState.mOrientation : GetHostDeviceFacts().mOrientation;
}

// Only memory is reset; the events in the user defaults stay and return with the next reschedule.
void ResetHostDeviceBridgeForTests() {
    gState = BridgeState();
    gClock = nullptr;
}
