// The mixer: each active, unpaused channel adds its source, linearly resampled to 48 kHz, times
// its gain (channel volume × its group chain) into a float block, which is clamped to 16 bits.
// Positions are 32.32 fixed-point source frames, so a pitch never drifts. A gain change ramps
// over kRampSamples; a start takes its gain at once. A channel whose last sample is mixed ends in
// the same block, and its end event is queued then.
#include "platform/host/audiokit/AudioKit_local.h"

#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace AudioKit {
namespace {

constexpr uint64_t kOne = 1ull << 32;
constexpr float kFracScale = 1.0f / 4294967296.0f;

// Outputs m samples from data (indices relative to data), every index + 1 inside the data.
void MixRun(const int16_t* data, uint64_t position, uint64_t step, int32_t m, float gain, float gainStep, float* acc) {
    if (step == kOne && (position & (kOne - 1)) == 0 && gainStep == 0.0f) {
        const int16_t* in = data + (position >> 32);
        for (int32_t j = 0; j < m; ++j)
            acc[j] += gain * static_cast<float>(in[j]);
        return;
    }
    for (int32_t j = 0; j < m; ++j) {
        uint64_t index = position >> 32;
        float frac = static_cast<float>(position & (kOne - 1)) * kFracScale;
        float a = data[index], b = data[index + 1];
        gain += gainStep;
        acc[j] += gain * (a + frac * (b - a));
        position += step;
    }
}

// One mixed value to 16 bits: clamped, then rounded to nearest (ties to even) by the float adder:
// 1.5 × 2^23 puts the integer in the low mantissa bits for any |value| ≤ 2^22. The low 16 bits
// of the sum's bits are the sample (the constant's own bits there are zero). A NaN passes the
// clamp and gives those bits too.
inline int16_t ToSample(float value) {
    value = value < -32768.0f ? -32768.0f : value;
    value = value > 32767.0f ? 32767.0f : value;
    value += 12582912.0f;
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return static_cast<int16_t>(bits & 0xFFFF);
}

// ToSample over a block. The vector form keeps each step's meaning: max(-32768, v) and
// min(32767, v) answer v when v is NaN, as the compares above do, and the low 16 bits are taken
// by shifts, never by saturation.
void ToSamples(const float* acc, int16_t* mono, int32_t frames) {
    int32_t j = 0;
#if defined(__SSE2__)
    const __m128 low = _mm_set1_ps(-32768.0f), high = _mm_set1_ps(32767.0f), round = _mm_set1_ps(12582912.0f);
    auto lowBits = [&](const float* at) {
        __m128 value = _mm_min_ps(high, _mm_max_ps(low, _mm_loadu_ps(at)));
        __m128i bits = _mm_castps_si128(_mm_add_ps(value, round));
        return _mm_srai_epi32(_mm_slli_epi32(bits, 16), 16);
    };
    for (; j + 8 <= frames; j += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(mono + j), _mm_packs_epi32(lowBits(acc + j), lowBits(acc + j + 4)));
#endif
    for (; j < frames; ++j)
        mono[j] = ToSample(acc[j]);
}

} // namespace

void SystemImpl::Mix(int16_t* mono, int32_t frames) {
    mAccumulator.assign(static_cast<size_t>(frames), 0.0f);
    for (int32_t i = 0; i < mChannelCount; ++i)
        if (mSlots[i].mbActive)
            MixSlot(mSlots[i], i, mAccumulator.data(), frames);
    ToSamples(mAccumulator.data(), mono, frames);
    mSamplesMixed += static_cast<uint64_t>(frames);
}

void SystemImpl::MixSlot(Slot& slot, int32_t index, float* acc, int32_t frames) {
    bool groupPaused = false;
    float target = slot.mVolume * GroupGain(slot.mpGroup, &groupPaused);
    if (slot.mbPaused || groupPaused)
        return; // positions hold
    if (slot.mbFresh) {
        slot.mGain = target;
        slot.mbFresh = false;
    } else if ((slot.mRampLeft > 0 && target != slot.mRampTarget) || (slot.mRampLeft == 0 && target != slot.mGain)) {
        slot.mRampTarget = target;
        slot.mRampLeft = kRampSamples;
        slot.mRampStep = (target - slot.mGain) / static_cast<float>(kRampSamples);
    }
    SoundImpl* sound = slot.mpSound;
    const uint64_t length = sound->mLength;
    const uint64_t step = static_cast<uint64_t>(static_cast<double>(slot.mFrequency) / kOutputRate * kOne);
    int32_t done = 0;
    while (done < frames) {
        uint64_t at = slot.mPosition >> 32;
        if (at >= length) {
            if (length == 0 || slot.mLoopCount == 0) {
                EndSlot(index, true);
                return;
            }
            if (slot.mLoopCount > 0)
                --slot.mLoopCount;
            slot.mPosition -= length << 32;
            continue;
        }
        const int16_t* data;
        uint64_t windowStart = 0, windowEnd = length;
        if (sound->mbStream) {
            if (!StreamWindow(sound, at)) {
                EndSlot(index, true);
                return;
            }
            data = sound->mpWindow;
            windowStart = sound->mWindowStart;
            windowEnd = windowStart + sound->mWindowCount;
        } else {
            data = sound->mpPcm;
        }
        const uint64_t limit = (windowEnd < length ? windowEnd : length) - 1;
        int32_t m = frames - done;
        if (slot.mRampLeft > 0 && m > slot.mRampLeft)
            m = slot.mRampLeft;
        const float gainStep = slot.mRampLeft > 0 ? slot.mRampStep : 0.0f;
        const uint64_t relative = slot.mPosition - (windowStart << 32);
        if (at < limit) {
            if (step > 0) {
                uint64_t room = (limit << 32) - slot.mPosition;
                uint64_t fits = (room + step - 1) / step;
                if (fits < static_cast<uint64_t>(m))
                    m = static_cast<int32_t>(fits);
            }
            MixRun(data, relative, step, m, slot.mGain, gainStep, acc + done);
        } else {
            m = 1;
            float gain = slot.mGain + gainStep;
            acc[done] += gain * static_cast<float>(data[at - windowStart]);
        }
        slot.mPosition += step * static_cast<uint64_t>(m);
        done += m;
        if (slot.mRampLeft > 0) {
            slot.mRampLeft -= m;
            slot.mGain = slot.mRampLeft > 0 ? slot.mGain + gainStep * static_cast<float>(m) : slot.mRampTarget;
        }
        if ((slot.mPosition >> 32) >= length && slot.mLoopCount == 0) {
            EndSlot(index, true);
            return;
        }
    }
}

// Makes the stream's window hold frame `frame` and, when it exists, the frame after it. Answers
// false when the decoder cannot give the frame (a read error or a file shorter than it said).
bool SystemImpl::StreamWindow(SoundImpl* sound, uint64_t frame) {
    uint64_t start = sound->mWindowStart, end = start + sound->mWindowCount;
    const uint64_t need = frame + 1 < sound->mLength ? frame + 2 : frame + 1;
    if (frame >= start && need <= end)
        return true;
    if (frame >= start && frame < end) {
        uint32_t keep = static_cast<uint32_t>(end - frame);
        std::memmove(sound->mpWindow, sound->mpWindow + (frame - start), keep * sizeof(int16_t));
        sound->mWindowStart = frame;
        sound->mWindowCount = keep;
        if (sound->mbStreamFailed)
            return true;
    } else {
        if (sound->mbStreamFailed)
            return false;
        if (sound->mDecoderNext != frame) {
            if (!sound->mpDecoder->Seek(frame)) {
                sound->mbStreamFailed = true;
                return false;
            }
            sound->mDecoderNext = frame;
        }
        sound->mWindowStart = frame;
        sound->mWindowCount = 0;
    }
    while (sound->mWindowCount < kWindowFrames && sound->mDecoderNext < sound->mLength) {
        int32_t got = sound->mpDecoder->Read(sound->mpWindow + sound->mWindowCount,
                                             static_cast<int32_t>(kWindowFrames - sound->mWindowCount));
        if (got <= 0) {
            sound->mbStreamFailed = true;
            break;
        }
        sound->mWindowCount += static_cast<uint32_t>(got);
        sound->mDecoderNext += static_cast<uint64_t>(got);
    }
    return sound->mWindowCount > 0;
}

} // namespace AudioKit
