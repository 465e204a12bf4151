#include "platform/host/HostDisplayLink.h"

#include "core/AbsoluteClock.h"
#include "engine/Application.h"
#include "platform/host/HostInputScript.h"
#include "platform/host/HostWindow.h"
#include "render/Draw2D.h"

#include <cerrno>
#include <csignal>
#include <cmath>
#include <ctime>

namespace {

constexpr int64_t kNanosecondsPerSecond = 1000000000;
constexpr int64_t kNanosecondsPerMillisecond = 1000000;
// The virtual clock starts where the real one stood when the link was made, moved on to the next
// whole millisecond.
uint64_t sVirtualNanoseconds = 0;
volatile sig_atomic_t sbStopRequested = 0;
// The link whose ticks pace the splash frames, while it lives.
HostDisplayLink* gpPacingLink = nullptr;

int64_t MonotonicNow() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

int64_t IntervalNanoseconds(double seconds) { return int64_t(std::llround(seconds * double(kNanosecondsPerSecond))); }

void OnStopSignal(int) { sbStopRequested = 1; }

} // namespace

HostDisplayLink::HostDisplayLink(bool virtualTime) : mbVirtual(virtualTime) {
    gpPacingLink = this;
    SetSplashFramePacer(&PaceSplashFrame);
    if (!mbVirtual)
        return;
    // The frame clock counts whole milliseconds: a start inside one would make the pattern of 16 and
    // 17 ms steps, and so the frame a timed event lands in, differ from run to run.
    const int64_t now = MonotonicNow();
    sVirtualNanoseconds =
        uint64_t((now + kNanosecondsPerMillisecond - 1) / kNanosecondsPerMillisecond * kNanosecondsPerMillisecond);
    AbsoluteClock::SetTickSource(&GetVirtualTicks);
}

HostDisplayLink::~HostDisplayLink() {
    if (mpInput)
        SetHostInputHearingScript(nullptr);
    if (gpPacingLink == this) {
        gpPacingLink = nullptr;
        SetSplashFramePacer(nullptr);
    }
    if (mbVirtual)
        AbsoluteClock::SetTickSource(nullptr);
}

void HostDisplayLink::SetInput(HostInputScript* input) {
    mpInput = input;
    SetHostInputHearingScript(input);
}

void HostDisplayLink::SetInterval(double seconds) {
    if (seconds > 0.0)
        mInterval = seconds;
}

uint64_t HostDisplayLink::GetVirtualTicks() { return sVirtualNanoseconds; }

void HostDisplayLink::PaceSplashFrame() {
    if (gpPacingLink)
        gpPacingLink->WaitForNextTick();
}

void HostDisplayLink::WaitForNextTick() {
    const int64_t interval = IntervalNanoseconds(mInterval);
    if (mbVirtual) {
        sVirtualNanoseconds += uint64_t(interval);
        return;
    }
    const int64_t now = MonotonicNow();
    if (mDeadline == 0)
        mDeadline = now + interval;
    // A late tick runs at once and the next one is an interval after it: no catching up.
    if (now > mDeadline)
        mDeadline = now;
    timespec deadline;
    deadline.tv_sec = time_t(mDeadline / kNanosecondsPerSecond);
    deadline.tv_nsec = long(mDeadline % kNanosecondsPerSecond);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        if (sbStopRequested)
            return;
    }
    mDeadline += interval;
}

int32_t HostDisplayLink::Run(iPhone_GameAppDelegate& delegate, int32_t frameLimit) {
    int32_t ticks = 0;
    while (mbRunning && !sbStopRequested && !Application::IsQuitRequested() && (frameLimit < 0 || ticks < frameLimit)) {
        WaitForNextTick();
        if (sbStopRequested)
            break;
        FeedHostInputBeforeFrame(ticks, mpInput, mpWindow);
        // The input may have ended the application (the link stops with it).
        if (!mbRunning)
            break;
        delegate.DisplayTick();
        ++ticks;
    }
    return ticks;
}

void InstallHostStopSignals() {
    struct sigaction action = {};
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool IsHostStopRequested() { return sbStopRequested != 0; }
void ClearHostStopRequest() { sbStopRequested = 0; }
