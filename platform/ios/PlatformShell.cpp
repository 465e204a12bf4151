/*
 * Keeps the application shell's process-wide state: the started flag and count, the log sink, the
 * record of opened URLs and the work queued for the next turn. Start-up makes the alert delegate
 * before starting the game controllers, and shut-down undoes the two in reverse. Shut-down leaves
 * the start count, the URL record and the queue as they are.
 */
#include "platform/ios/PlatformShell.h"

#include "platform/ios/QVG_AlertDelegate.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {
bool sbShellStarted = false;
int32_t sShellStartCount = 0;
ShellLogSink spShellLogSink = nullptr;
int32_t sOpenURLCount = 0;
String sLastOpenedURL;
std::vector<std::function<void()>> sNextTurn;
} // namespace

void PlatformShellStartUp() {
    sbShellStarted = true;
    ++sShellStartCount;
    CreatePlatformAlertDelegate();
    GamepadStart();
}

int32_t GetPlatformShellStartCount() { return sShellStartCount; }

void ShellLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring vsnprintf uses up the argument list it is given, so it gets a copy and args
    // stays fresh for the second call.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(line.data(), line.size() + 1, format, args);
    va_end(args);
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    if (spShellLogSink) {
        spShellLogSink(line.c_str());
        return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

void SetShellLogSinkForTests(ShellLogSink sink) { spShellLogSink = sink; }

void ShellOpenURL(const String& url) {
    ++sOpenURLCount;
    sLastOpenedURL = url;
    std::fputs("open-url: ", stdout);
    std::fwrite(url.data(), 1, url.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int32_t GetShellOpenURLCount() { return sOpenURLCount; }
const String& GetShellLastOpenedURL() { return sLastOpenedURL; }

void ClearShellOpenURLRecord() {
    sOpenURLCount = 0;
    sLastOpenedURL = String();
}

void PostToNextShellTurn(std::function<void()> work) {
    if (work)
        sNextTurn.push_back(std::move(work));
}

void RunShellTurn() {
    // Swapping empties the queue before anything runs, so work that posts more cannot disturb this
    // loop, and ClearShellTurns called from it drops only the later turn.
    std::vector<std::function<void()>> turn;
    turn.swap(sNextTurn);
    for (std::function<void()>& work : turn)
        work();
}

void ClearShellTurns() { sNextTurn.clear(); }

void PlatformShellShutDown() {
    GamepadStop();
    ReleasePlatformAlertDelegate();
    sbShellStarted = false;
}

bool IsPlatformShellStarted() { return sbShellStarted; }
