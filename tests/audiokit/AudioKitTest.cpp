// The kit's mixer, channels, groups, stealing, events and memory, on the null sink's virtual clock.
#include "KitTestSupport.h"
#include "common/BoundedWait.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <thread>

using AudioKit::Channel;
using AudioKit::ChannelCallbackType;
using AudioKit::ChannelGroup;
using AudioKit::Result;
using AudioKit::Sound;

namespace {

// The tests below share KitFixture's mpSystem, the output gathered in mOut and the events that
// Record puts in sEvents. One Frame() adds 800 output samples, 1/60 s at 48000 Hz, so sample
// indices below are frame counts times 800.
class AudioKitTest : public KitFixture {};

TEST_F(AudioKitTest, UnpausedChannelStartsAtTheClockSampleOfItsUpdate) {
    Sound* sound = OpenPcm(Ramp(4000));
    Frame();
    Channel channel = Play(sound, true);
    Frame();
    // The unpause falls between updates, after 1600 samples have been put out. The ramp must
    // therefore begin exactly at index 1600 and from its own first value, with nothing skipped for
    // the time spent paused.
    channel.SetPaused(false);
    Frame(2);
    ASSERT_EQ(mOut.size(), 3200u);
    for (size_t i = 0; i < 1600; ++i)
        ASSERT_EQ(mOut[i], 0) << i;
    for (size_t i = 0; i < 1600; ++i)
        ASSERT_EQ(mOut[1600 + i], static_cast<int16_t>(i)) << i;
}

TEST_F(AudioKitTest, EndEventComesInTheUpdateThatMixedTheLastSample) {
    struct Case {
        size_t mLength;
        // The update, counted from 1, that must deliver the end. 1600 samples fill exactly two
        // blocks of 800 and end in update 2, while 1601 leaves one sample for update 3.
        int32_t mEndFrame;
    } cases[] = {{1600, 2}, {1601, 3}, {1, 1}, {800, 1}};
    for (const Case& c : cases) {
        // sEvents is shared by all cases, so it is emptied for the counts below to start at zero.
        sEvents.clear();
        Sound* sound = OpenPcm(Constant(c.mLength, 100));
        Channel channel = Play(sound, true);
        // The callback is set while the channel is paused, so even the one-sample sound cannot end
        // before it is in place.
        channel.SetCallback(&Record);
        channel.SetPaused(false);
        for (int32_t frame = 1; frame <= 4; ++frame) {
            Frame();
            // Checked after every update, this catches an early or late event, and also a second
            // one in the updates that follow the end.
            EXPECT_EQ(sEvents.size(), frame >= c.mEndFrame ? 1u : 0u) << c.mLength << " frame " << frame;
        }
        ASSERT_EQ(sEvents.size(), 1u);
        EXPECT_EQ(sEvents[0].mType, ChannelCallbackType::eEnd);
        // Starts as true to show that IsPlaying writes false even when it answers that the handle
        // is invalid.
        bool playing = true;
        EXPECT_EQ(channel.IsPlaying(&playing), Result::eInvalidHandle);
        EXPECT_FALSE(playing);
        sound->Release();
    }
}

TEST_F(AudioKitTest, LoopCountPlaysOnceMoreTimesOrForever) {
    struct Case {
        int32_t mLoops;
        // Output samples that are not zero: a loop count of n plays the 500 samples n + 1 times,
        // so 3 gives 2000. A count of -1 never ends and fills all 10 frames, 8000 samples.
        size_t mSounding;
    } cases[] = {{0, 500}, {1, 1000}, {3, 2000}, {-1, 8000}};
    for (const Case& c : cases) {
        mOut.clear();
        // The source holds no zeros, so counting the nonzero output samples measures exactly how
        // long the sound played.
        Sound* sound = OpenPcm(Constant(500, 1000));
        Channel channel = Play(sound, true);
        channel.SetLoopCount(c.mLoops);
        channel.SetPaused(false);
        Frame(10);
        size_t sounding = 0;
        for (int16_t s : mOut)
            sounding += s != 0 ? 1 : 0;
        EXPECT_EQ(sounding, c.mSounding) << "loop count " << c.mLoops;
        sound->Release();
    }
}

// At 24000 Hz the source advances half a sample per output sample. Its value at index i is 2i, so
// output j must be exactly j; output 3 lies midway between source values 2 and 4. At 36000 Hz the
// step is 0.75 and the expected value is 2 * 0.75 * j = 1.5j.
TEST_F(AudioKitTest, ResamplesLinearlyAndFollowsTheFrequency) {
    std::vector<int16_t> doubled(1000);
    for (size_t i = 0; i < doubled.size(); ++i)
        doubled[i] = static_cast<int16_t>(2 * i);
    Sound* sound = OpenPcm(doubled, 24000);
    float frequency = 0.0f;
    ASSERT_EQ(sound->GetDefaults(&frequency), Result::eOk);
    EXPECT_EQ(frequency, 24000.0f);
    Channel normal = Play(sound);
    Frame();
    for (size_t j = 0; j < 800; ++j)
        ASSERT_EQ(mOut[j], static_cast<int16_t>(j)) << j;

    // The first channel has to be gone before the second starts, or both would be summed in the
    // output.
    normal.Stop();
    mOut.clear();
    Channel faster = Play(sound, true);
    faster.SetFrequency(36000.0f); // pitch 1.5
    faster.SetPaused(false);
    Frame();
    // Here the interpolated values can fall on fractions, so the rounded output may differ from
    // the exact line by up to 1.
    for (size_t j = 0; j < 800; ++j)
        ASSERT_NEAR(mOut[j], 1.5 * static_cast<double>(j), 1.0) << j;
}

TEST_F(AudioKitTest, StereoSourcesAreAveraged) {
    std::vector<int16_t> stereo;
    for (int i = 0; i < 800; ++i) {
        stereo.push_back(1000);
        stereo.push_back(3000);
    }
    // The source is interleaved left and right at the output rate, so each pair gives (1000 +
    // 3000) / 2 = 2000 with no interpolation involved.
    Play(OpenPcm(stereo, 48000, false, 2));
    Frame();
    for (int16_t s : mOut)
        ASSERT_EQ(s, 2000);
}

namespace kit_mix_rows {

// The mixed value as 16 bits, the slow way: clamped, rounded to nearest with ties to even; a NaN
// (an infinite gain times a zero sample) is silence.
int16_t ReferenceSample(float value) {
    // This has to come before the clamps: comparisons with NaN are false, so a NaN would pass both
    // of them and reach the integer cast, which is undefined for it.
    if (std::isnan(value))
        return 0;
    // The clamps also catch the infinities, and keep the cast below within the range of 16 bits.
    if (value < -32768.0f)
        return -32768;
    if (value > 32767.0f)
        return 32767;
    // nearbyint follows the current rounding mode, by default to nearest with ties to even: 1.5
    // and 2.5 both become 2, and 0.5 becomes 0.
    return static_cast<int16_t>(std::nearbyint(value));
}

} // namespace kit_mix_rows

TEST_F(AudioKitTest, MixedValuesClampAndRoundTiesToEven) {
    const int16_t cycle[] = {0, 1, -1, 3, -3, 5, -5, 7, 32767, -32768, 12345, -12345, 2, -2, 21845, -21845, 9};
    std::vector<int16_t> source;
    // 60 repeats of 17 values make 1020 samples, more than the 811 mixed, so the source never ends
    // within a case. As 17 is one more than 16, each repeat shifts the values by one place against
    // groups of 4, 8 or 16 samples.
    for (int i = 0; i < 60; ++i)
        source.insert(source.end(), std::begin(cycle), std::end(cycle));
    struct Case {
        float mVolume;
        float mGroupVolume;
    };
    // Halves (ties both ways), overdrive, a negative gain, and an infinite gain (1e30 × 1e30).
    const Case cases[] = {{0.5f, 1.0f}, {1.5f, 1.0f}, {-0.5f, 1.0f}, {2.0f, 1.0f}, {0.999f, 1.0f}, {1e30f, 1e30f}};
    ChannelGroup* master = nullptr;
    mpSystem->GetMasterChannelGroup(&master);
    for (const Case& c : cases) {
        // Both volumes are set before the channel is unpaused, because a start takes its gain at
        // once. Changing them while it sounds would bring in the gain ramp, and the first samples
        // would not match the reference.
        master->SetVolume(c.mGroupVolume);
        Sound* sound = OpenPcm(source);
        Channel channel = Play(sound, true);
        channel.SetVolume(c.mVolume);
        channel.SetPaused(false);
        // An odd count, so the last few values go through the block's tail as well.
        std::vector<int16_t> mixed(811);
        // Mixes straight into the test's own buffer, so the length can be one that is not a whole
        // number of 800-sample frames.
        mpSystem->MixPulled(mixed.data(), static_cast<int32_t>(mixed.size()));
        // 1e30 * 1e30 overflows a float to infinity. Positive samples then clamp to 32767,
        // negative ones to -32768, and zero samples give NaN, which must come out as 0.
        const float gain = c.mVolume * c.mGroupVolume;
        for (size_t i = 0; i < mixed.size(); ++i)
            ASSERT_EQ(mixed[i], kit_mix_rows::ReferenceSample(0.0f + gain * static_cast<float>(source[i])))
                << "volume " << c.mVolume << ", sample " << source[i] << " at " << i;
        // Releasing the sound silences its channel, so the next case is mixed alone.
        sound->Release();
    }
}

TEST_F(AudioKitTest, GroupGainsMultiplyDownTheTree) {
    ChannelGroup* master = nullptr;
    ChannelGroup* music = nullptr;
    ChannelGroup* inner = nullptr;
    mpSystem->GetMasterChannelGroup(&master);
    mpSystem->CreateChannelGroup("music", &music);
    mpSystem->CreateChannelGroup("inner", &inner);
    // Only inner is attached by hand. Master's volume still counts in the result below, so a newly
    // created group already hangs under master.
    music->AddGroup(inner);
    master->SetVolume(0.5f);
    music->SetVolume(0.5f);
    inner->SetVolume(0.5f);
    Channel channel = Play(OpenPcm(Constant(4000, 8000)), true);
    channel.SetChannelGroup(inner);
    // The channel's gain multiplies with those of inner, music and master: 2 * 0.5 * 0.5 * 0.5 =
    // 0.25, and 8000 becomes 2000.
    channel.SetVolume(2.0f);
    channel.SetPaused(false);
    Frame();
    for (int16_t s : mOut)
        ASSERT_EQ(s, 2000);
    char name[16];
    inner->GetName(name, sizeof name);
    EXPECT_STREQ(name, "inner");
    EXPECT_EQ(master->AddGroup(music), Result::eOk);
    // Accepting this would close a ring between the two groups, and the chain of gains would no
    // longer lead up to master.
    EXPECT_EQ(inner->AddGroup(music), Result::eInvalidHandle) << "a group under its own child";
}

// The group's pause must freeze the channel's position, not merely mute it. After one frame played
// and two paused, the ramp goes on at 800, and the final position is 1600 although 3200 samples
// were put out.
TEST_F(AudioKitTest, PausedGroupHoldsPositions) {
    ChannelGroup* group = nullptr;
    mpSystem->CreateChannelGroup("sfx", &group);
    Channel channel = Play(OpenPcm(Ramp(8000)), true);
    channel.SetChannelGroup(group);
    channel.SetPaused(false);
    Frame();
    group->SetPaused(true);
    Frame(2);
    group->SetPaused(false);
    Frame();
    for (size_t i = 800; i < 2400; ++i)
        ASSERT_EQ(mOut[i], 0) << i;
    for (size_t i = 0; i < 800; ++i)
        ASSERT_EQ(mOut[2400 + i], static_cast<int16_t>(800 + i)) << i;
    uint64_t at = 0;
    channel.GetPositionSamples(&at);
    EXPECT_EQ(at, 1600u);
}

TEST_F(AudioKitTest, GainChangesRampOver64SamplesAndStartsDoNot) {
    Channel channel = Play(OpenPcm(Constant(4800, 10000)));
    Frame();
    EXPECT_EQ(mOut[0], 10000) << "a start takes its gain at once";
    channel.SetVolume(0.0f);
    Frame();
    // The ramp starts with the first sample after the change: k = 0 already has 63/64 of the old
    // gain, about 9844, and k = 63 reaches zero. The tolerance of 1 allows for rounding.
    for (int k = 0; k < AudioKit::kRampSamples; ++k)
        ASSERT_NEAR(mOut[800 + static_cast<size_t>(k)], 10000.0 * (1.0 - (k + 1) / 64.0), 1.0) << k;
    for (size_t i = 800 + AudioKit::kRampSamples; i < 1600; ++i)
        ASSERT_EQ(mOut[i], 0) << i;
}

TEST_F(AudioKitTest, FullChannelsStealTheLeastAudibleThenTheOldest) {
    Sound* sound = OpenPcm(Constant(48000, 100));
    std::vector<Channel> channels;
    // The index doubles as the channel's user data, which lets the recorded event tell which
    // channel was stolen.
    for (intptr_t i = 0; i < AudioKit::kMaxChannels; ++i) {
        Channel channel = Play(sound, true);
        channel.SetCallback(&Record);
        channel.SetUserData(reinterpret_cast<void*>(i));
        // Channels 5 and 9 tie as the quietest, so the choice between them falls to age and 5 goes
        // first. The channels stay paused, yet still fill the pool and can be stolen.
        channel.SetVolume(i == 5 || i == 9 ? 0.2f : 1.0f);
        channels.push_back(channel);
    }
    Channel newest = Play(sound);
    bool playing = false;
    // The handle reports the steal at once, with a result of its own rather than the invalid
    // handle of a stopped or ended channel, while the callback waits for the next update.
    EXPECT_EQ(channels[5].IsPlaying(&playing), Result::eStolen);
    EXPECT_EQ(channels[9].IsPlaying(&playing), Result::eOk);
    EXPECT_EQ(newest.IsPlaying(&playing), Result::eOk);
    EXPECT_TRUE(sEvents.empty()) << "events wait for the update";
    Frame();
    ASSERT_EQ(sEvents.size(), 1u);
    EXPECT_EQ(sEvents[0].mType, ChannelCallbackType::eVirtualVoice);
    EXPECT_EQ(sEvents[0].mDatum1, 1);
    EXPECT_EQ(sEvents[0].mpUser, reinterpret_cast<void*>(5));

    // A victim whose owner cleared its callback is told nothing, before the steal or after it
    // (its event still queued: the handle answers stolen, and the event is dropped).
    channels[9].SetCallback(nullptr);
    // Channel 9 is now the only one left at 0.2, so it is the next victim. With its callback
    // already cleared, no event may come of it.
    Play(sound);
    EXPECT_EQ(channels[9].IsPlaying(&playing), Result::eStolen);
    Play(sound); // steals the oldest of the rest: slot 0
    EXPECT_EQ(channels[0].IsPlaying(&playing), Result::eStolen);
    // The call answers that the handle is stolen but still takes effect: the event queued for slot
    // 0 is dropped, which the unchanged count after the update shows.
    EXPECT_EQ(channels[0].SetCallback(nullptr), Result::eStolen);
    EXPECT_EQ(channels[0].SetUserData(nullptr), Result::eStolen);
    Frame();
    EXPECT_EQ(sEvents.size(), 1u);
}

TEST_F(AudioKitTest, StopIsSilentAndEndsTheHandle) {
    Channel channel = Play(OpenPcm(Constant(4000, 5000)), true);
    channel.SetCallback(&Record);
    channel.SetPaused(false);
    Frame();
    EXPECT_EQ(channel.Stop(), Result::eOk);
    Frame(6);
    // The silence starts at the very next sample: a stop does not go through the 64-sample gain
    // ramp.
    for (size_t i = 800; i < mOut.size(); ++i)
        ASSERT_EQ(mOut[i], 0) << i;
    // Only a sound that runs out gives an end event. Stopping a channel gives none, however many
    // updates follow.
    EXPECT_TRUE(sEvents.empty());
    bool playing = true;
    EXPECT_EQ(channel.IsPlaying(&playing), Result::eInvalidHandle);
    EXPECT_EQ(channel.SetVolume(1.0f), Result::eInvalidHandle);
    EXPECT_EQ(channel.Stop(), Result::eInvalidHandle);
}

// Channel callbacks are plain function pointers and cannot capture, so the second channel is
// reached through this global.
Channel gOther;

Result ClearOther(Channel channel, ChannelCallbackType type, int32_t datum1, int32_t datum2) {
    // This runs while events are being delivered, so SetCallback has to work from inside a
    // callback and affect an event already queued.
    gOther.SetCallback(nullptr);
    return KitFixture::Record(channel, type, datum1, datum2);
}

// Both sounds are 100 samples long and end in the same 800-sample block, so two end events are
// queued before the first is delivered. The count of 1 also relies on first's event going out
// before gOther's; the other way round, both would be recorded.
TEST_F(AudioKitTest, ACallbackClearedDuringDeliveryDropsThatChannelsQueuedEvent) {
    Sound* sound = OpenPcm(Constant(100, 100));
    Channel first = Play(sound, true);
    gOther = Play(sound, true);
    first.SetCallback(&ClearOther);
    gOther.SetCallback(&Record);
    first.SetPaused(false);
    gOther.SetPaused(false);
    Frame();
    EXPECT_EQ(sEvents.size(), 1u) << "both ended in the block; the second's event was dropped";
}

TEST_F(AudioKitTest, StreamPlaysOnOneChannelAndNewPlayEndsTheOld) {
    Sound* stream = OpenPcm(Ramp(20000), 48000, true);
    ASSERT_TRUE(stream->IsStream());
    Channel first = Play(stream);
    Frame();
    AudioKit::OpenState state;
    stream->GetOpenState(&state);
    EXPECT_EQ(state, AudioKit::OpenState::ePlaying);
    // A second play takes the stream over and starts it from the beginning: the output from index
    // 800 repeats the ramp from 0 instead of going on at 800.
    Channel second = Play(stream);
    bool playing = false;
    EXPECT_EQ(first.IsPlaying(&playing), Result::eInvalidHandle);
    EXPECT_EQ(second.IsPlaying(&playing), Result::eOk);
    Frame(8);
    for (size_t i = 0; i < 800; ++i)
        ASSERT_EQ(mOut[i], static_cast<int16_t>(i));
    for (size_t i = 0; i < 6400; ++i)
        ASSERT_EQ(mOut[800 + i], static_cast<int16_t>(i)) << i;
}

// The sample output serves as the reference for the stream. 33075 Hz steps 0.689 source samples
// per output sample, so the first 20 frames use 11025 source samples and wrap once past 9000. The
// seek to 100 ms then lands on source sample 2205.
TEST_F(AudioKitTest, StreamAndSampleMixAlikeThroughLoopsAndResampling) {
    std::vector<int16_t> source(9000);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<int16_t>(8000.0 * std::sin(static_cast<double>(i) * 0.01));
    std::vector<std::vector<int16_t>> outputs;
    for (bool stream : {false, true}) {
        mOut.clear();
        Sound* sound = OpenPcm(source, 22050, stream);
        Channel channel = Play(sound, true);
        channel.SetLoopCount(-1);
        channel.SetFrequency(33075.0f);
        channel.SetPaused(false);
        Frame(20);
        channel.SetPosition(100);
        Frame(10);
        outputs.push_back(mOut);
        sound->Release();
    }
    // Checked first, so that a difference in length is reported as such and not as differing
    // samples.
    ASSERT_EQ(outputs[0].size(), outputs[1].size());
    EXPECT_TRUE(outputs[0] == outputs[1]);
}

TEST_F(AudioKitTest, PositionsAreInMillisecondsOfTheSource) {
    Channel channel = Play(OpenPcm(Constant(96000, 1)), true);
    EXPECT_EQ(channel.SetPosition(500), Result::eOk);
    uint64_t frames = 0;
    channel.GetPositionSamples(&frames);
    EXPECT_EQ(frames, 24000u);
    channel.SetPaused(false);
    Frame();
    uint32_t ms = 0;
    channel.GetPosition(&ms);
    // One frame moves the position from 24000 to 24800 samples, which is 516.67 ms; the answer is
    // cut down to whole milliseconds, not rounded.
    EXPECT_EQ(ms, 516u);
    // The sound is 2000 ms long. A position beyond that is accepted and moved to the end, so the
    // next update ends the channel and sends its one event.
    EXPECT_EQ(channel.SetPosition(999999), Result::eOk) << "past the end clamps";
    channel.SetCallback(&Record);
    Frame();
    EXPECT_EQ(sEvents.size(), 1u);
}

TEST_F(AudioKitTest, NotReadyHookAnswersPositionAndVolume) {
    Channel channel = Play(OpenPcm(Constant(4800, 1)));
    mpSystem->SetNotReadyHookForTests(true);
    uint32_t ms = 0;
    bool playing = false;
    EXPECT_EQ(channel.SetPosition(10), Result::eNotReady);
    EXPECT_EQ(channel.GetPosition(&ms), Result::eNotReady);
    EXPECT_EQ(channel.SetVolume(0.5f), Result::eNotReady);
    // The hook leaves IsPlaying alone, so a caller can still tell a live channel that is not ready
    // from one that has ended.
    EXPECT_EQ(channel.IsPlaying(&playing), Result::eOk);
    mpSystem->SetNotReadyHookForTests(false);
    EXPECT_EQ(channel.SetVolume(0.5f), Result::eOk);
}

TEST_F(AudioKitTest, ReleasedSoundSilencesItsChannelsAndDropsTheirEvents) {
    Sound* sound = OpenPcm(Constant(100, 3000));
    Channel channel = Play(sound);
    channel.SetCallback(&Record);
    // Without the release, the 100 samples would sound and end in the next update and send an
    // event, so both the silence and the empty list come from it.
    sound->Release();
    Frame();
    EXPECT_TRUE(sEvents.empty());
    for (int16_t s : mOut)
        ASSERT_EQ(s, 0);
    bool playing = true;
    EXPECT_EQ(channel.IsPlaying(&playing), Result::eInvalidHandle);
}

// File callbacks over a real file, counting their calls through their user data.
struct FileLog {
    // The fields are atomic because the callbacks update them on the worker thread while the test
    // reads and sets them.
    std::atomic<int32_t> mOpens{0};
    std::atomic<int32_t> mReads{0};
    // While true, an open spins inside mOpen, which keeps it in progress for as long as a test
    // needs.
    std::atomic<bool> mHold{false};
    std::atomic<bool> mEntered{false};
};

// Only the pointer to the log is stored, so the log must outlive every open and read made through
// these callbacks.
AudioKit::FileCallbacks LoggedFiles(FileLog* log) {
    AudioKit::FileCallbacks files;
    files.mUser = log;
    files.mOpen = [](const char* name, uint32_t* size, void** handle, void* user) {
        auto* log = static_cast<FileLog*>(user);
        ++log->mOpens;
        // Set before the wait below, so a test can see that the open has begun while it is still
        // held.
        log->mEntered = true;
        while (log->mHold)
            std::this_thread::yield();
        FILE* file = std::fopen(name, "rb");
        if (!file)
            return Result::eNotFound;
        // The size is found by going to the end of the file; the way back to the start is needed
        // because reading begins from there.
        std::fseek(file, 0, SEEK_END);
        *size = static_cast<uint32_t>(std::ftell(file));
        std::fseek(file, 0, SEEK_SET);
        *handle = file;
        return Result::eOk;
    };
    files.mClose = [](void* handle, void*) {
        std::fclose(static_cast<FILE*>(handle));
        return Result::eOk;
    };
    files.mRead = [](void* handle, void* buffer, uint32_t size, uint32_t* got, void* user) {
        ++static_cast<FileLog*>(user)->mReads;
        *got = static_cast<uint32_t>(std::fread(buffer, 1, size, static_cast<FILE*>(handle)));
        // A short read still reports in got the bytes it delivered. A read that stops exactly at
        // the end of the file is eOk, and only asking for more gives eEndOfFile.
        return *got < size ? Result::eEndOfFile : Result::eOk;
    };
    files.mSeek = [](void* handle, uint32_t at, void*) {
        return std::fseek(static_cast<FILE*>(handle), static_cast<long>(at), SEEK_SET) == 0 ? Result::eOk
                                                                                            : Result::eEndOfFile;
    };
    return files;
}

std::string TempFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = ::testing::TempDir() + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return path;
}

// Shared by several tests, which set it to zero before use, and atomic because opens finish away
// from the test's thread.
std::atomic<int32_t> gOpenCallbacks{0};
Result CountOpen(Sound*, Result) {
    ++gOpenCallbacks;
    return Result::eOk;
}

TEST_F(AudioKitTest, OpensReadThroughFileCallbacksFromTheFileOffset) {
    std::vector<uint8_t> bytes(100, 0xEE); // a header of some other format first
    std::vector<uint8_t> wav = BuildWavFile16(Constant(480, 7), 1, 48000);
    bytes.insert(bytes.end(), wav.begin(), wav.end());
    std::string path = TempFile("kit_offset.bin", bytes);
    FileLog systemLog, ownLog;
    AudioKit::FileCallbacks systemFiles = LoggedFiles(&systemLog), ownFiles = LoggedFiles(&ownLog);
    mpSystem->SetFileSystem(&systemFiles);

    AudioKit::CreateInfo info;
    // Skips the 100 filler bytes, so the WAV header is found only if the offset is applied to the
    // reads.
    info.mFileOffset = 100;
    info.mSuggestedType = AudioKit::SoundType::eWav;
    Sound* viaSystem = nullptr;
    ASSERT_EQ(mpSystem->CreateSound(path.c_str(), AudioKit::kModeNonBlocking, &info, &viaSystem), Result::eOk);
    // The same info is changed as soon as the first create has returned. The counts of one open in
    // each log show that the first open kept to the system's files and the second used its own.
    info.mFiles = &ownFiles;
    Sound* viaOwn = nullptr;
    ASSERT_EQ(mpSystem->CreateStream(path.c_str(), 0, &info, &viaOwn), Result::eOk);
    mpSystem->WaitForOpens();
    uint32_t ms = 0;
    EXPECT_EQ(viaSystem->GetLength(&ms), Result::eOk);
    // 480 samples at 48000 Hz last 10 ms.
    EXPECT_EQ(ms, 10u);
    EXPECT_EQ(viaOwn->GetLength(&ms), Result::eOk);
    EXPECT_EQ(systemLog.mOpens, 1);
    EXPECT_EQ(ownLog.mOpens, 1);
    EXPECT_GT(ownLog.mReads, 0);

    Sound* missing = nullptr;
    info.mOpenCallback = &CountOpen;
    gOpenCallbacks = 0;
    // Creating the sound succeeds even though the file does not exist. The failure belongs to the
    // open: the sound goes to eError and then answers eNotFound to whoever asks for its length or
    // plays it.
    ASSERT_EQ(mpSystem->CreateSound((path + ".none").c_str(), 0, &info, &missing), Result::eOk);
    mpSystem->WaitForOpens();
    AudioKit::OpenState state;
    missing->GetOpenState(&state);
    EXPECT_EQ(state, AudioKit::OpenState::eError);
    EXPECT_EQ(missing->GetLength(&ms), Result::eNotFound);
    EXPECT_EQ(mpSystem->PlaySound(missing, false, nullptr), Result::eNotFound);
    // The open callback runs for a failed open too, and exactly once.
    EXPECT_EQ(gOpenCallbacks, 1);
}

TEST_F(AudioKitTest, ReleaseCancelsAQueuedOpenAndWaitsForARunningOne) {
    std::string path = TempFile("kit_hold.wav", BuildWavFile16(Constant(480, 7), 1, 48000));
    FileLog log;
    // Must be set before the first create, or the worker could run through the open before the
    // test gets to watch it.
    log.mHold = true;
    AudioKit::FileCallbacks files = LoggedFiles(&log);
    AudioKit::CreateInfo info;
    info.mFiles = &files;
    info.mOpenCallback = &CountOpen;
    gOpenCallbacks = 0;
    Sound* running = nullptr;
    Sound* queued = nullptr;
    ASSERT_EQ(mpSystem->CreateSound(path.c_str(), 0, &info, &running), Result::eOk);
    // This open stays in the queue, since the worker is still held inside the first one.
    ASSERT_EQ(mpSystem->CreateSound(path.c_str(), 0, &info, &queued), Result::eOk);
    if (!WaitUntil([&log] { return log.mEntered.load(); })) {
        // The worker must be let go before the test gives up, or it would spin in mOpen without
        // end.
        log.mHold = false;
        FAIL() << "the worker never started the first open";
    }
    EXPECT_EQ(mpSystem->PlaySound(running, false, nullptr), Result::eNotReady);
    queued->Release(); // never opened
    // The open is let go only once the release below is blocked on it.
    bool blocked = false;
    // The release below blocks this thread, so another has to let the open go. It first waits
    // until the kit counts a waiting release, and it clears the hold even if that wait gives up,
    // so the test cannot hang here.
    std::thread release([this, &log, &blocked] {
        blocked = WaitUntil([this] { return mpSystem->GetReleasesWaitingForOpen() == 1; });
        log.mHold = false;
    });
    running->Release(); // waits for the open in progress
    // The running open was completed, its callback included, before the release returned.
    EXPECT_EQ(gOpenCallbacks, 1);
    // The join comes before blocked is read: it is a plain bool written by the other thread, and
    // the join makes that write visible.
    release.join();
    EXPECT_TRUE(blocked) << "the release never waited for the open in progress";
    mpSystem->WaitForOpens();
    EXPECT_EQ(gOpenCallbacks, 1) << "nothing runs for a released sound";
    EXPECT_EQ(log.mOpens, 1);
}

// Kit memory through counting callbacks with a budget.
struct Budget {
    // Bytes that may still be handed out. Freeing gives nothing back, so this limits the total
    // ever allocated, not the amount in use at one time.
    size_t mLeft;
};

TEST(AudioKitMemoryTest, AllocationsGoThroughTheCallbacksAndAFailureFailsOnlyThatOpen) {
    static Budget budget{0};
    AudioKit::MemoryCallbacks callbacks;
    callbacks.mUser = &budget;
    callbacks.mAlloc = [](size_t size, void* user) -> void* {
        auto* b = static_cast<Budget*>(user);
        // A refusal leaves the budget untouched, so a smaller request can still succeed after a
        // large one has failed.
        if (size > b->mLeft)
            return nullptr;
        b->mLeft -= size;
        return std::malloc(size);
    };
    callbacks.mRealloc = [](void* block, size_t size, void*) { return std::realloc(block, size); };
    callbacks.mFree = [](void* block, void*) { std::free(block); };
    // Enough for the small sound's 20000 bytes of PCM and the kit's own records, but not for the
    // big sound's 400000 bytes.
    budget.mLeft = 200000;
    size_t before = 0, peak = 0;
    AudioKit::Memory_GetStats(&before, &peak);
    // Installed before the system is created, so its own memory also comes out of the budget.
    ASSERT_EQ(AudioKit::Memory_Initialize(&callbacks), Result::eOk);
    {
        KitFixture::sEvents.clear();
        AudioKit::System* system = nullptr;
        ASSERT_EQ(AudioKit::System::Create(&system), Result::eOk);
        ASSERT_EQ(system->Init(24, nullptr), Result::eOk);
        std::vector<uint8_t> small = BuildWavFile16(Constant(10000, 1), 1, 48000);
        std::vector<uint8_t> big = BuildWavFile16(Constant(200000, 1), 1, 48000);
        AudioKit::CreateInfo info;
        Sound* a = nullptr;
        Sound* b = nullptr;
        Sound* c = nullptr;
        info.mMemory = small.data();
        info.mMemoryLength = static_cast<uint32_t>(small.size());
        system->CreateSound(nullptr, AudioKit::kModeOpenMemory, &info, &a);
        info.mMemory = big.data();
        info.mMemoryLength = static_cast<uint32_t>(big.size());
        system->CreateSound(nullptr, AudioKit::kModeOpenMemory, &info, &b);
        // Opens the same big file that fails as a sample: as a stream its PCM is never held whole,
        // so it fits in what is left.
        system->CreateStream(nullptr, AudioKit::kModeOpenMemory, &info, &c);
        system->WaitForOpens();
        uint32_t ms = 0;
        EXPECT_EQ(a->GetLength(&ms), Result::eOk);
        EXPECT_EQ(b->GetLength(&ms), Result::eOutOfMemory);
        EXPECT_EQ(c->GetLength(&ms), Result::eOk) << "a stream needs only its window";
        size_t current = 0;
        AudioKit::Memory_GetStats(&current, &peak);
        EXPECT_GE(current, before + 20000u) << "the sample's PCM is kit memory";
        EXPECT_GE(peak, current);
        a->Release();
        b->Release();
        c->Release();
        system->Release();
        AudioKit::Memory_GetStats(&current, &peak);
        // With the sounds and the system released, usage is back at its starting figure, so every
        // block was given back, those of the failed open included.
        EXPECT_EQ(current, before);
        // With nothing left, the first allocation of a new system fails, and this has to come back
        // as a result code.
        budget.mLeft = 0;
        EXPECT_EQ(AudioKit::System::Create(&system), Result::eOutOfMemory);
    }
    // Takes the budget callbacks out again; with nothing left in the budget, later allocations
    // through them would all fail.
    AudioKit::Memory_Initialize(nullptr);
}

} // namespace
