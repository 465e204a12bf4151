/*
 * Holds the cloud service's settings for the process. Command-line values are stored apart, and
 * ApplyCloudPreferences merges them with the preferences and passes the result through the
 * setters, where the URL is checked. One mutex guards the four strings; the waiting flag and its
 * time limit are atomics, read without the lock.
 */
#include "net/CloudSettings.h"

#include "core/ConsoleGuards.h"
#include "core/Mutex.h"
#include "core/Symbol.h"
#include "engine/GameEngine.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "net/Url.h"

#include <atomic>

namespace {

Mutex sSettingsMutex;
String sServiceUrl;
String sCaFile;
String sCommandLineUrl;
String sCommandLineCaFile;
std::atomic<bool> sbWaitForJobs{false};
std::atomic<double> sJobWaitLimit{kCloudJobWaitLimitSeconds};

} // namespace

bool IsAllowedServiceUrl(const String& url) {
    if (!IsHttpUrl(url))
        return false;
    String scheme = url.substr(0, url.find(':'));
    scheme.ToLower();
    if (scheme == "https")
        return !GetUrlHost(url).empty();
    String host = GetUrlHost(url);
    host.ToLower();
    // The whole host is compared, so a longer name such as "localhost.example" is refused over
    // http.
    return host == "127.0.0.1" || host == "[::1]" || host == "localhost";
}

// Only stores the values; they take effect at the next ApplyCloudPreferences call.
void SetCloudCommandLine(const String& serviceUrl, const String& caFile) {
    MutexLock lock(sSettingsMutex);
    sCommandLineUrl = serviceUrl;
    sCommandLineCaFile = caFile;
}

void ApplyCloudPreferences() {
    // Both stay empty when there is no preferences set, so without a command-line value the
    // settings are emptied.
    String url, caFile;
    if (PropertySet* prefs = GameEngine::GetPreferencesSet()) {
        prefs->GetKeyValue(Symbol("Cloud Service URL"), url, true);
        prefs->GetKeyValue(Symbol("Cloud CA File"), caFile, true);
    }
    {
        // The lock covers just the merge and ends with this block, because the setters below lock
        // the same mutex.
        MutexLock lock(sSettingsMutex);
        if (!sCommandLineUrl.empty())
            url = sCommandLineUrl;
        if (!sCommandLineCaFile.empty())
            caFile = sCommandLineCaFile;
    }
    SetCloudServiceBaseUrl(url);
    SetCloudCaFile(caFile);
}

String GetCloudServiceBaseUrl() {
    // The returned copy is made under the lock, so a setter on another thread can't change it
    // halfway.
    MutexLock lock(sSettingsMutex);
    return sServiceUrl;
}

String GetCloudCaFile() {
    MutexLock lock(sSettingsMutex);
    return sCaFile;
}

bool SetCloudServiceBaseUrl(const String& url) {
    const bool allowed = url.empty() || IsAllowedServiceUrl(url);
    if (!allowed)
        ConsoleReport(kConsoleLevelError, nullptr,
                      "cloud service URL refused: only https, or http to the loopback host, is allowed");
    MutexLock lock(sSettingsMutex);
    // A refused URL also replaces the one set before, so the old service doesn't stay in use.
    sServiceUrl = allowed ? url : String();
    return allowed;
}

void SetCloudCaFile(const String& path) {
    MutexLock lock(sSettingsMutex);
    sCaFile = path;
}

void SetCloudWaitsForJobs(bool wait) { sbWaitForJobs.store(wait, std::memory_order_release); }
bool CloudWaitsForJobs() { return sbWaitForJobs.load(std::memory_order_acquire); }
double GetCloudJobWaitLimitSeconds() { return sJobWaitLimit.load(std::memory_order_relaxed); }
void SetCloudJobWaitLimitForTests(double seconds) { sJobWaitLimit.store(seconds, std::memory_order_relaxed); }

// The strings are reset together under one lock; the atomics are stored separately, so a reader
// without the lock may see one reset before the other.
void ResetCloudSettingsForTests() {
    MutexLock lock(sSettingsMutex);
    sServiceUrl = String();
    sCaFile = String();
    sCommandLineUrl = String();
    sCommandLineCaFile = String();
    sbWaitForJobs.store(false, std::memory_order_release);
    sJobWaitLimit.store(kCloudJobWaitLimitSeconds, std::memory_order_relaxed);
}
