#pragma once
// Where the cloud file service is and what TLS trusts, from the engine preferences "Cloud Service URL"
// and "Cloud CA File" (qvgame's --cloud-url and --cloud-ca win over them). The base URL is empty by
// default: every refresh then fails without a request. It must be https, or http to the loopback
// host (127.0.0.1, ::1, localhost); any other is refused with a console line and left empty. The CA
// file, when set, is the only store TLS trusts; when empty, the system's store is used.
//
// Read from any thread (each transfer reads the CA file), written on the main thread.
#include "core/String.h"

// The command line's values; empty ones leave the preference in force. Before the engine start.
void SetCloudCommandLine(const String& serviceUrl, const String& caFile);
// Reads the two preferences of the engine's preferences set (parents searched), the command line's
// values winning. Main thread, after the preferences are loaded.
void ApplyCloudPreferences();

String GetCloudServiceBaseUrl();
String GetCloudCaFile();
// Checks the URL as ApplyCloudPreferences does: false (and the base URL emptied) when refused.
bool SetCloudServiceBaseUrl(const String& url);
void SetCloudCaFile(const String& path);
// https to any host, or http to 127.0.0.1, ::1 or localhost.
bool IsAllowedServiceUrl(const String& url);

// With true, the manager's frame step waits for the refresh in flight, so completions land in a
// fixed frame (qvgame --virtual-time, tests that count frames). The wait has a limit in real time,
// counted from the job's start: past it the frames go on and the refresh completes in whichever frame
// finds it done, as in real time, so a slow service never stops the run.
constexpr double kCloudJobWaitLimitSeconds = 10.0;
void SetCloudWaitsForJobs(bool wait);
bool CloudWaitsForJobs();
double GetCloudJobWaitLimitSeconds();
void SetCloudJobWaitLimitForTests(double seconds);

// Back to the defaults: no URL, no CA file, no command line, no waiting (with the default limit). Tests.
void ResetCloudSettingsForTests();
