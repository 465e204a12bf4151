#pragma once
// The plain device functions the platform object and the script functions reach: URLs, the launch
// URL and export flag, the reachability probe (HostReachability.h), the rating prompt, local and
// remote notifications, the locale's country, and the battery and orientation the device reports.
//
// On the host nothing leaves the process: only http and https URLs count as openable, and opening
// one prints "open-url: TEXT" on standard output; there is no rating package (the calls are
// recorded); notifications are recorded, never shown. Local notifications keep their events in the
// user defaults: "pendingEvents" (event name to fire date, seconds since 1970) and "firedEvents"
// (names). Main thread only.
#include "core/String.h"

#include <cstdint>
#include <string>
#include <vector>

// URLs of at most this many bytes are considered; longer ones are refused.
constexpr size_t kHostMaxUrlLength = 64 * 1024;

// ---- URLs ----
// True for an http or https URL (the scheme in any case).
bool CanOpenURL(const char* text);
// The shell's open (ShellOpenURL: "open-url: TEXT" on standard output, control characters here made
// '?') when the URL can be opened; otherwise logs the refusal. Never starts a program.
void OpenURL(const char* text);
// The application delegate's launch URL; empty without a delegate or URL.
String GetLaunchURL();
// The delegate's export flag; false without a delegate.
bool IsExportMode();

// ---- Rating prompt (no package: recorded only) ----
// Null texts are left out of the record.
void RatingSetStrings(const char* title, const char* message, const char* rateButton, const char* laterButton,
                      const char* cancelButton);
void RatingSetParameters(int32_t daysUntilPrompt, int32_t daysUntilReminder, int32_t usesUntilPrompt,
                         int32_t eventsUntilPrompt);
void RatingEventNotify(bool mayPrompt);
// One line per call, in order ("strings title=... ", "parameters 1 2 3 4", "event 1").
const std::vector<std::string>& GetHostRatingCalls();

// ---- Notifications ----
// A scheduled local notification: the event name as alert action, its fire date and badge number.
struct HostLocalNotification {
    std::string mAlertAction;
    double mFireDate = 0.0;
    int32_t mBadgeNumber = 0;
};
// Forgets "pendingEvents", then reschedules.
void ClearNotifications();
// The date from the components in the local time zone (TZ), normalised like the calendar (month 13
// is January of the next year). A date still in the future becomes (or stays) pending and the answer
// is false. A date not in the future: a pending event of that name fires, true the first time it
// does. An impossible date answers false and stores nothing.
bool UpdateNotification(const char* name, int32_t month, int32_t day, int32_t year, int32_t hour, int32_t minute);
// Cancels every scheduled notification, schedules the pending events still in the future (badge =
// position by date, from 1) and sets the icon badge to the number of passed ones (0 without pending
// events).
void RescheduleLocalNotifications();
const std::vector<HostLocalNotification>& GetHostScheduledNotifications();
int32_t GetHostIconBadgeNumber();
// Asks for badge and alert remote notifications (types 5). The shell takes the request on its next
// turn and answers it (registration fails on the host).
void RegisterForRemoteNotifications();
// The types asked for since the last call (0: no request), cleared by the call.
int32_t TakeHostRemoteRegistrationRequest();

// The clock the notifications compare with (seconds since 1970); null: the system's. Tests only.
using HostDeviceClock = double (*)();
void SetHostDeviceClockForTests(HostDeviceClock clock);

// ---- Locale ----
// The locale's country code (HostLocale) through CopyAsciiString.
void GetCountryCode(char* buffer, int32_t size);
// Stores the ASCII characters of the UTF-8 text (others are skipped without a gap), at most size − 1
// of them, then a zero when there is room. Nothing for a null buffer or a size below 1.
void CopyAsciiString(const char* text, char* buffer, int32_t size);

// ---- Battery and orientation, as the device last reported them ----
enum HostBatteryCondition : int32_t {
    kHostBatteryUnknown,
    kHostBatteryUnplugged,
    kHostBatteryCharging,
    kHostBatteryFull
};
// level 0..1, or -1 when unknown (the start: no battery source).
void SetHostBattery(float level, int32_t condition);
float GetHostBatteryLevel();
int32_t GetHostBatteryCondition();
// 0 unknown, 1 portrait, 2 upside down, 3 landscape left, 4 landscape right, 5 face up, 6 face down;
// values outside 0..6 are ignored. Until one is reported, the device facts' orientation.
void SetHostDeviceOrientation(int32_t orientation);
int32_t GetHostDeviceOrientation();

// Back to the process start (records, requests, battery, orientation, clock). Tests only.
void ResetHostDeviceBridgeForTests();
