/*
 * Turns a wrapping millisecond counter into one scaled step per frame and feeds the positive steps
 * into an averaging ring and a running total. All state sits in one file-level object, so
 * Initialize has to set the base before the first Advance, or that step is measured from 0. A
 * change of scale only raises a flag, which the next positive step consumes.
 */
#include "core/FrameClock.h"

#include "core/AbsoluteClock.h"

#include <algorithm>
#include <iterator>

namespace {

struct FrameClockState {
    int32_t mFrameNumber = 0;
    uint32_t mBaseMilliseconds = 0;
    // Read during static initialisation, because gClock is a namespace-scope object, so the tick
    // source has to work that early.
    uint64_t mLastTicks = AbsoluteClock::GetTicks();
    float mFrameTime = 0.0f;
    float mRawStep = 0.0f;
    float mTimeScale = 1.0f;
    bool mbResetAverages = true;
    float mRing[FrameClock::kRingSize] = {};
    float mAverageFrameTime = 0.0f;
    float mTotalTime = 0.0f;
    float mFrameAccumulator = 0.0f;
};

FrameClockState gClock;

float StepFromRaw(float raw) {
    // The pause test has to come before the clamp: a raw 6 s gives 0, while 3 s, and even exactly
    // 5 s, gives 0.2.
    if (raw > FrameClock::kPauseStep)
        return 0.0f;
    if (raw > FrameClock::kMaxStep)
        return FrameClock::kMaxStep;
    return raw;
}

void EnterFrameTime(float frameTime) {
    // The step that consumes the flag still counts in the total but not in the ring, and
    // mAverageFrameTime keeps its old value until the next positive step.
    if (gClock.mbResetAverages) {
        std::fill(std::begin(gClock.mRing), std::end(gClock.mRing), 0.0f);
        gClock.mbResetAverages = false;
    } else {
        // The slot follows the frame number, so frame 65 replaces the entry of frame 1. A frame
        // without a positive step leaves the older value in its slot.
        gClock.mRing[uint32_t(gClock.mFrameNumber) % FrameClock::kRingSize] = frameTime;
        float sum = 0.0f;
        int32_t count = 0;
        for (float entry : gClock.mRing) {
            // Zero marks an unused slot, so three entries after a reset are divided by 3 and not
            // by 64.
            if (entry > 0.0f) {
                sum += entry;
                ++count;
            }
        }
        gClock.mAverageFrameTime = count ? sum / float(count) : 0.0f;
    }
    gClock.mTotalTime += frameTime;
}

} // namespace

void FrameClock::Initialize() { gClock.mBaseMilliseconds = AbsoluteClock::GetMilliseconds(); }

void FrameClock::Advance() {
    ++gClock.mFrameNumber;
    // A clock that went backwards gives a huge u32 difference, which counts as a pause.
    uint32_t elapsed = AbsoluteClock::GetMilliseconds() - gClock.mBaseMilliseconds;
    float raw = float(elapsed) / 1000.0f;
    gClock.mBaseMilliseconds = AbsoluteClock::GetMilliseconds();
    gClock.mLastTicks = AbsoluteClock::GetTicks();
    gClock.mRawStep = raw;
    // The clamp applies before the scale: at scale 2 a raw 0.5 s becomes 0.2 and then 0.4.
    gClock.mFrameTime = gClock.mTimeScale * StepFromRaw(raw);
    // A pause or a zero scale leaves the ring, the total and a pending reset untouched.
    if (gClock.mFrameTime > 0.0f)
        EnterFrameTime(gClock.mFrameTime);
    gClock.mFrameAccumulator = 0.0f;
}

int32_t FrameClock::GetFrameNumber() { return gClock.mFrameNumber; }
float FrameClock::GetFrameTime() { return gClock.mFrameTime; }
float FrameClock::GetRawStep() { return gClock.mRawStep; }
float FrameClock::GetTimeScale() { return gClock.mTimeScale; }

void FrameClock::SetTimeScale(float scale) {
    // NaN counts as 0.
    gClock.mTimeScale = scale > 0.0f ? std::min(scale, kMaxTimeScale) : 0.0f;
    ResetAverages();
}

void FrameClock::ResetAverages() { gClock.mbResetAverages = true; }
float FrameClock::GetAverageFrameTime() { return gClock.mAverageFrameTime; }
float FrameClock::GetTotalTime() { return gClock.mTotalTime; }

float FrameClock::GetRingEntry(int32_t index) { return index >= 0 && index < kRingSize ? gClock.mRing[index] : 0.0f; }

uint64_t FrameClock::GetLastTicks() { return gClock.mLastTicks; }
uint32_t FrameClock::GetBaseMilliseconds() { return gClock.mBaseMilliseconds; }
void FrameClock::AddToFrameAccumulator(float amount) { gClock.mFrameAccumulator += amount; }
float FrameClock::GetFrameAccumulator() { return gClock.mFrameAccumulator; }

void FrameClock::ResetForTests() {
    // The fresh state has a base of 0, so Initialize has to follow.
    gClock = FrameClockState();
    Initialize();
}
