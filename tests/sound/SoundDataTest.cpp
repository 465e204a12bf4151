// Sound data: name resolution, implementations by extension, the preparation queue, instance
// counts, the trim of the kit's memory, ".aud" headers and their rewrite.
#include "sound/SoundTestFixture.h"

#include "meta/MetaOperation.h"
#include "meta/PropertySet.h"
#include "meta/RegisteredTypes.h"
#include "platform/ios/AudioData.h"
#include "platform/host/audiokit/AudioKit.h"
#include "platform/ios/SoundDataKitImpl.h"
#include "tools/audio_tools/MidiFileWriter.h"
#include "tools/audio_tools/ToneSynth.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace sound_data_test {

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SoundDataTest : public SoundTest {
protected:
    void TearDown() override {
        mKept.clear();
        SoundTest::TearDown();
        sFakeKitBytes = -1;
    }
    // The loaded data of a name, kept by the test.
    SoundData* Load(const char* name) {
        mKept.emplace_back(String(name));
        return mKept.back().Get();
    }
    std::vector<Handle<SoundData>> mKept;
    // The fake kit figure: the base plus half a megabyte per loaded data.
    static int64_t FakeStats() { return sFakeKitBytes + int64_t(GetLoadedSoundDataCount()) * 0x80000; }
    static inline int64_t sFakeKitBytes = -1;
};

TEST_F(SoundDataTest, ResolvesByExtensionOrder) {
    WriteTone("door.wav", 0.5);
    WriteTone("both.wav", 0.5);
    ASSERT_TRUE(WriteBytesFile(Home("both.vox"), {1, 2, 3}));
    StartEngine();
    struct Case {
        const char* mpAsked;
        const char* mpFound;
    };
    const Case cases[] = {
        {"door.wav", "door.wav"}, {"door.aud", "door.wav"}, {"door", "door.wav"},
        {"both.aud", "both.vox"}, {"none.wav", ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(SoundData::ResolveSoundFileName(String(c.mpAsked)).c_str(), c.mpFound) << c.mpAsked;
    MetaResourceExistsData exists;
    exists.mName = "none.aud";
    PerformMetaOperation(nullptr, GetTypeDescription<SoundData>(), nullptr, eMetaOpResourceExists, &exists);
    EXPECT_FALSE(exists.mbResult);
    EXPECT_EQ(Handle<SoundData>(String("none.wav")).Get(), nullptr);
}

// Only 0x1 alone opens a whole sample; 0x3, 0x2 and 0 open streams.
TEST_F(SoundDataTest, DataFlagsChooseSampleOrStream) {
    WriteTone("a.wav", 0.5);
    StartEngine();
    struct Case {
        int32_t mFlags;
        bool mbStream;
    };
    for (const Case c : {Case{0x1, false}, Case{0x3, true}, Case{0x2, true}, Case{0, true}}) {
        SoundData data(String("a.wav"));
        data.SetFlag(c.mFlags);
        AudioKit::Sound* sound = data.GetKitSound();
        ASSERT_NE(sound, nullptr) << c.mFlags;
        EXPECT_EQ(sound->IsStream(), c.mbStream) << c.mFlags;
        EXPECT_NEAR(data.GetLength(), 0.5f, 0.001f);
    }
}

// A garbage or vanished file, or a kind the kit does not read: 0x40, length 0, silence, off the
// queue, and no new creation until unload. Each failure reaches the console once at level 0: the
// kit's reason for an open that failed on its worker, or the refusal of a bank at once.
TEST_F(SoundDataTest, UnopenableFilesFailForGood) {
    ASSERT_TRUE(WriteBytesFile(Home("bad.wav"), std::vector<uint8_t>(300, 0x5A)));
    ASSERT_TRUE(WriteBytesFile(Home("gone.wav"), {1}));
    ASSERT_TRUE(WriteBytesFile(Home("tune.mid"), {1, 2}));
    ASSERT_TRUE(WriteBytesFile(Home("bank.fsb"), {'F', 'S', 'B', '4'}));
    StartEngine();
    const char* const names[] = {"bad.wav", "gone.wav", "tune.mid", "bank.fsb"};
    for (const char* name : names) {
        SoundData* data = Load(name);
        ASSERT_NE(data, nullptr) << name;
        if (std::string(name) == "gone.wav")
            std::remove(Home(name).c_str());
        Play(name); // length 0: its controller is killed, the sound with it
        for (int32_t i = 0; i < 5; ++i)
            Frame();
        EXPECT_TRUE(data->HasFlag(SoundData::eOpenFailed)) << name;
        EXPECT_EQ(data->GetLength(), 0.0f) << name;
        EXPECT_EQ(data->GetKitSound(), nullptr);
        EXPECT_EQ(Sound::GetCount(), 0);
        EXPECT_EQ(GetQueuedSoundDataCount(), 0);
        const size_t lines = EngineLog::Lines().size();
        data->CreateImplementation();
        EXPECT_EQ(EngineLog::Lines().size(), lines) << "nothing is made again until unload";
    }
    const char* const lines[] = {"sound \"bad.wav\": the kit could not open it (bad format)",
                                 "sound \"gone.wav\": the kit could not open it (not found)",
                                 "sound \"tune.mid\": the kit could not open it (bad format)",
                                 "sound \"bank.fsb\": format not supported"};
    for (size_t i = 0; i < 4; ++i) {
        const std::string prefix = std::string("sound \"") + names[i] + "\"";
        EXPECT_EQ(std::count_if(EngineLog::Lines().begin(), EngineLog::Lines().end(),
                                [&](const std::string& line) { return line.find(prefix) != std::string::npos; }),
                  1)
            << names[i];
        EXPECT_TRUE(EngineLog::HasLine(lines[i])) << lines[i];
    }
    for (int16_t sample : mMix)
        ASSERT_EQ(sample, 0);
}

// A standard MIDI file plays through the sound font for its notes and a second of tail; without the
// font it fails its open with the kit's reason at level 0, and stays silent.
TEST_F(SoundDataTest, MidiFilesPlayThroughTheSoundFont) {
    ASSERT_TRUE(WriteBytesFile(Home("tune.mid"), BuildMidiFile(DemoTuneSong())));
    ASSERT_TRUE(WriteBytesFile(Home("fontless.mid"), BuildMidiFile(DemoTuneSong())));
    StartEngine();
    SoundData* tune = Load("tune.mid");
    ASSERT_NE(tune, nullptr);
    EXPECT_NEAR(tune->GetLength(), 4 * kDemoTuneNoteSeconds + 1.0, 0.001);
    Playing playing = Play("tune.mid");
    for (int32_t i = 0; i < 60; ++i)
        Frame();
    EXPECT_GT(RootMeanSquare(mMix.data(), mMix.size()), 0.001) << "the tune sounds";

    mMix.clear();
    AudioKit::SetMidiSoundFont("/nonexistent/no_such_font.sf2");
    SoundData* fontless = Load("fontless.mid");
    ASSERT_NE(fontless, nullptr);
    EXPECT_EQ(fontless->GetLength(), 0.0f);
    AudioKit::SetMidiSoundFont(nullptr);
    EXPECT_TRUE(fontless->HasFlag(SoundData::eOpenFailed));
    EXPECT_TRUE(EngineLog::HasLine("sound \"fontless.mid\": the kit could not open it (no sound font)"));
    playing.mpController->Kill();
    Play("fontless.mid");
    for (int32_t i = 0; i < 5; ++i)
        Frame();
    for (int16_t sample : mMix)
        ASSERT_EQ(sample, 0);
}

// At most one kit-sound creation starts per update from the queue; ready entries leave it.
TEST_F(SoundDataTest, OneCreationPerUpdate) {
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        WriteTone(name, 0.5);
    StartEngine();
    std::vector<SoundData*> data;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        data.push_back(Load(name));
        data.back()->QueueForPreparation();
    }
    mSound.Update();
    EXPECT_NE(data[0]->GetImplementation(), nullptr);
    EXPECT_EQ(data[1]->GetImplementation(), nullptr);
    EXPECT_EQ(data[2]->GetImplementation(), nullptr);
    for (int32_t i = 0; i < 10 && GetQueuedSoundDataCount() > 0; ++i) {
        SoundSystem::GetKit()->WaitForOpens();
        mSound.Update();
    }
    EXPECT_EQ(GetQueuedSoundDataCount(), 0);
    for (SoundData* d : data)
        EXPECT_TRUE(d->IsKitSoundReady());
}

// Above 8.25 MB the trim unloads unused data, least recently started first, until below; with
// force every unused data goes; data in use or marked starting stays.
TEST_F(SoundDataTest, TrimUnloadsLeastRecentlyStartedFirst) {
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"})
        WriteTone(name, 0.5);
    StartEngine();
    SoundData* a = Load("a.wav");
    SoundData* b = Load("b.wav");
    SoundData* c = Load("c.wav");
    SoundData* d = Load("d.wav");
    for (SoundData* data : {a, b, c, d})
        ASSERT_NE(data->GetKitSound(), nullptr);
    for (SoundData* data : {c, a}) { // started in this order: b, d, c, a from least recent
        data->AddInstance(nullptr);
        data->RemoveInstance(nullptr);
    }
    d->AddInstance(nullptr);                          // in use
    sFakeKitBytes = 0x840000 - 3 * 0x80000 + 0x40000; // 4 loaded: 8.75 MB; 3: 8.25; 2: 7.75
    SetSoundMemoryStatsSourceForTests(&FakeStats);
    EXPECT_GT(TrimSoundMemory(false), 0);
    EXPECT_EQ(b->GetImplementation(), nullptr);
    EXPECT_EQ(c->GetImplementation(), nullptr);
    EXPECT_NE(a->GetImplementation(), nullptr);
    EXPECT_NE(d->GetImplementation(), nullptr);
    a->SetFlag(SoundData::eStarting);
    TrimSoundMemory(true);
    EXPECT_NE(a->GetImplementation(), nullptr) << "marked starting";
    a->Unload();
    EXPECT_NE(a->GetImplementation(), nullptr) << "unload of starting data does nothing";
    a->ClearFlag(SoundData::eStarting);
    TrimSoundMemory(true);
    EXPECT_EQ(a->GetImplementation(), nullptr);
    EXPECT_NE(d->GetImplementation(), nullptr);
    d->RemoveInstance(nullptr);
}

// A sample too big for the pool fails that open only; the kit's out-of-memory makes the next update
// trim with force.
TEST_F(SoundDataTest, KitOutOfMemoryForcesTheTrim) {
    WriteTone("small.wav", 0.5);
    ASSERT_TRUE(WriteBytesFile(Home("huge.wav"), BuildWavFile16(std::vector<int16_t>(5800000, 0), 1, 48000)));
    StartEngine();
    SoundData* small = Load("small.wav");
    ASSERT_NE(small->GetKitSound(), nullptr);
    SoundData* huge = Load("huge.wav");
    huge->SetFlag(SoundData::eKeepSample);
    EXPECT_EQ(huge->GetKitSound(), nullptr);
    EXPECT_TRUE(huge->HasFlag(SoundData::eOpenFailed));
    EXPECT_TRUE(SoundSystem::IsKitOutOfMemory());
    mSound.Update();
    EXPECT_EQ(small->GetImplementation(), nullptr);
    EXPECT_FALSE(SoundSystem::IsKitOutOfMemory());
}

TEST_F(SoundDataTest, StatisticsAccumulate) {
    WriteTone("a.wav", 0.5);
    StartEngine();
    SoundData* data = Load("a.wav");
    PropertySet set;
    for (int32_t i = 0; i < 3; ++i)
        PerformMetaOperation(data, GetTypeDescription<SoundData>(), nullptr, eMetaOpCollectStatistics, &set);
    int32_t count = 0;
    float length = 0.0f;
    set.GetKeyValue(Symbol("Number of Sounds"), count);
    set.GetKeyValue(Symbol("Sound Length"), length);
    EXPECT_EQ(count, 3);
    EXPECT_NEAR(length, 1.5f, 0.003f);
}

// Fault: each ".aud" opens at its own header's data offset (headers of different lengths).
TEST_F(SoundDataTest, EachAudOpensAtItsOwnOffset) {
    WriteAud("short.aud", 0.5, "s");
    WriteAud("long.aud", 1.0, "a much longer file name in the header");
    StartEngine();
    SoundData* first = Load("short.aud");
    SoundData* second = Load("long.aud");
    EXPECT_NEAR(first->GetLength(), 0.5f, 0.01f);
    EXPECT_NEAR(second->GetLength(), 1.0f, 0.01f);
    EXPECT_NE(first->GetAudDataOffset(), second->GetAudDataOffset());
    EXPECT_FALSE(second->HasFlag(SoundData::eOpenFailed));
    auto* implementation = dynamic_cast<SoundDataAudImpl*>(second->GetImplementation());
    ASSERT_NE(implementation, nullptr);
    EXPECT_EQ(implementation->GetHeader().mChannels, 1);
    EXPECT_EQ(implementation->GetHeader().mSampleRate, 48000u);
    AudioKit::SoundType type = AudioKit::SoundType::eUnknown;
    int32_t channels = 0, bits = 0;
    second->GetKitSound()->GetFormat(&type, &channels, &bits);
    EXPECT_EQ(type, AudioKit::SoundType::eOggVorbis);
}

// A damaged ".aud" header: 0x40, a level-0 line naming the file, length 0.
TEST_F(SoundDataTest, DamagedAudHeaderFails) {
    WriteAud("whole.aud", 0.5, "whole");
    StartEngine();
    std::vector<uint8_t> bytes = ReadAll(Home("whole.aud"));
    bytes.resize(12);
    ASSERT_TRUE(WriteBytesFile(Home("cut.aud"), bytes));
    SoundData data(String("cut.aud"));
    EXPECT_EQ(data.GetLength(), 0.0f);
    EXPECT_TRUE(data.HasFlag(SoundData::eOpenFailed));
    EXPECT_TRUE(EngineLog::HasLine("sound \"cut.aud\""));
}

// Music whose file ends inside its last Ogg page plays what is there, and says so once at the
// warning level; one cut before its first sample does not open.
TEST_F(SoundDataTest, CutAudPlaysWhatIsThereWithAWarning) {
    WriteAud("whole.aud", 1.0, "whole");
    StartEngine();
    const std::vector<uint8_t> bytes = ReadAll(Home("whole.aud"));
    int32_t warned = 0, refused = 0;
    for (const size_t drop : {size_t(1), bytes.size() / 3}) {
        SCOPED_TRACE(drop);
        const std::string name = "cut" + std::to_string(drop) + ".aud";
        ASSERT_TRUE(WriteBytesFile(Home(name), std::vector<uint8_t>(bytes.begin(), bytes.end() - ptrdiff_t(drop))));
        SoundData data{String(name.c_str())};
        const std::string line = "sound \"" + name + "\": the file is cut short; what is there plays";
        if (data.GetKitSound()) {
            EXPECT_TRUE(EngineLog::HasLine(line));
            EXPECT_LT(data.GetLength(), 1.0f);
            ++warned;
        } else {
            EXPECT_TRUE(data.HasFlag(SoundData::eOpenFailed));
            EXPECT_FALSE(EngineLog::HasLine(line));
            ++refused;
        }
    }
    EXPECT_EQ(warned + refused, 2);
}

// AudioData: write, read, write gives the same bytes; the rewrite keeps the audio; a rewrite cut by
// the file-size limit leaves the old file whole.
TEST_F(SoundDataTest, AudioDataRoundTripAndRewrite) {
    WriteAud("m.aud", 0.5, "m");
    StartEngine();
    const std::vector<uint8_t> original = ReadAll(Home("m.aud"));
    AudioData header;
    ASSERT_TRUE(AudioData::ReadHeader(String("m.aud"), header));
    std::vector<uint8_t> written;
    ASSERT_TRUE(header.WriteHeaderBytes(written));
    ASSERT_EQ(int32_t(written.size()), header.mDataOffset);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), original.begin()));
    const std::vector<uint8_t> audio(original.begin() + header.mDataOffset, original.end());

    chmod(Home("m.aud").c_str(), 0444);
    header.mFilename = "a longer name that moves the audio";
    const String path(Home("m.aud").c_str());
    ASSERT_EQ(PerformMetaOperation(&header, GetTypeDescription<AudioData>(), nullptr, eMetaOpRewriteResource,
                                   const_cast<String*>(&path)),
              eOpDone);
    const std::vector<uint8_t> rewritten = ReadAll(Home("m.aud"));
    ASSERT_GT(header.mDataOffset, int32_t(written.size()));
    EXPECT_EQ(std::vector<uint8_t>(rewritten.begin() + header.mDataOffset, rewritten.end()), audio);
    struct stat info;
    ASSERT_EQ(stat(Home("m.aud").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0444u);

    header.mFilename = "yet another name, longer again than the last one";
    rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = rlim_t(rewritten.size() / 2);
    setrlimit(RLIMIT_FSIZE, &small);
    const bool ok = header.Rewrite(path);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(ReadAll(Home("m.aud")), rewritten);
    chmod(Home("m.aud").c_str(), 0644);
}

} // namespace sound_data_test
