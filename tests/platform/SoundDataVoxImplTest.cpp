// Voice lines through the sound layer's kit (null sink): sample or stream by length and flags, the
// open hand-off between creations, and the line's lifetime against the kit's threads.
#include "common/ConsoleCapture.h"
#include "common/TypeRegistrationForTests.h"
#include "platform/host/audiokit/AudioKit.h"
#include "platform/ios/SoundData.h"
#include "platform/ios/SoundDataVoxImpl.h"
#include "platform/ios/SoundSystem.h"
#include "platform/ios/VoiceData.h"
#include "meta/resource/DirectoryiPhone.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileSys_Directory.h"
#include "tools/audio_tools/ToneSynth.h"
#include "tools/audio_tools/VoiceFileWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ftw.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int RemoveVoxKitEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

class SoundDataVoxImplTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTypesForTests();
        char pattern[] = "/tmp/qvvoxkit-XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        mRoot = std::string(made) + "/";
        for (double seconds : {0.4, 0.6}) {
            const SpeexPackets line = EncodeSpeex(ToPcm16(SynthesizeTone(16000, 330.0, 0.4, seconds)), 1, 16000, 8);
            const std::string stem = seconds < 0.5 ? "short" : "long";
            ASSERT_TRUE(WriteBytesFile(mRoot + stem + ".vox", BuildVoiceFile(line, {float(seconds), true})));
        }
        ASSERT_TRUE(WriteBytesFile(mRoot + "broken.vox", std::vector<uint8_t>(40, 0x11)));
        mFolder.Open(String(mRoot.c_str()), false, FileSys_Directory::kFlagLocationHome);
        mFileSys.AddDirectory(&mFolder, true);
        mFileSys.SetLocationDirectory(FileSysBase::kLocationHome, &mFolder);
        ASSERT_TRUE(mSystem.Initialize());
    }
    void TearDown() override {
        mSystem.Shutdown();
        mFileSys.Shutdown();
        nftw(mRoot.c_str(), &RemoveVoxKitEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    static SoundDataVoxImpl* VoxOf(SoundData& data) { return static_cast<SoundDataVoxImpl*>(data.GetImplementation()); }

    std::string mRoot;
    ConsoleCapture mConsole;
    FileSysBase mFileSys;
    DirectoryiPhone mFolder;
    SoundSystem mSystem;
};

TEST_F(SoundDataVoxImplTest, ShortLinesAreSamplesUnlessFlagsAskForAStream) {
    const struct {
        const char* mName;
        int32_t mFlags;
        bool mbStream;
    } cases[] = {
        {"short.vox", 0, false},
        {"short.vox", SoundData::eStream, true},
        {"long.vox", 0, true},
        {"long.vox", SoundData::eKeepSample, false},
    };
    for (const auto& test : cases) {
        SoundData data{String(test.mName)};
        data.SetFlag(test.mFlags);
        data.CreateImplementation();
        SoundDataVoxImpl* impl = VoxOf(data);
        ASSERT_NE(impl, nullptr) << test.mName;
        EXPECT_EQ(impl->IsStream(), test.mbStream) << test.mName << " flags " << test.mFlags;
        AudioKit::Sound* sound = data.GetKitSound();
        ASSERT_NE(sound, nullptr) << test.mName;
        uint64_t frames = 0;
        ASSERT_EQ(sound->GetLengthSamples(&frames), AudioKit::Result::eOk);
        EXPECT_EQ(frames, uint64_t(impl->GetVoiceData()->GetStreamBytes() / 2)) << test.mName;
        EXPECT_NEAR(data.GetLength(), test.mName[0] == 's' ? 0.4f : 0.6f, 1e-6f);
        EXPECT_EQ(SoundDataVoxImpl::GetHandOffSlot(), nullptr);
    }
}

// The second creation waits until the kit has taken the first from the slot; both open.
TEST_F(SoundDataVoxImplTest, TwoLinesCreatedTogetherOpenOneAfterTheOther) {
    SoundData first{String("short.vox")}, second{String("long.vox")};
    first.CreateImplementation();
    second.CreateImplementation();
    EXPECT_NE(first.GetKitSound(), nullptr);
    EXPECT_NE(second.GetKitSound(), nullptr);
    EXPECT_FALSE(first.HasFlag(SoundData::eOpenFailed));
    EXPECT_FALSE(second.HasFlag(SoundData::eOpenFailed));
    EXPECT_EQ(SoundDataVoxImpl::GetHandOffSlot(), nullptr);
}

TEST_F(SoundDataVoxImplTest, ALineThatDoesNotLoadFailsAtOnceAndLeavesTheSlotEmpty) {
    SoundData data{String("broken.vox")};
    data.CreateImplementation();
    EXPECT_TRUE(data.HasFlag(SoundData::eOpenFailed));
    EXPECT_EQ(SoundDataVoxImpl::GetHandOffSlot(), nullptr);
    EXPECT_EQ(data.GetKitSound(), nullptr);
    EXPECT_EQ(data.GetLength(), 0.0f);
    EXPECT_TRUE(mConsole.Contains("broken.vox"));
    // A good line after it still opens.
    SoundData good{String("short.vox")};
    good.CreateImplementation();
    EXPECT_NE(good.GetKitSound(), nullptr);
}

// A slot the kit never empties: the creation gives up after its wait, with a line naming the file, and
// leaves the slot as it found it.
TEST_F(SoundDataVoxImplTest, CreationGivesUpWhenTheSlotStaysTaken) {
    SoundData blocker{String("long.vox")};
    blocker.CreateImplementation();
    ASSERT_NE(blocker.GetKitSound(), nullptr);
    SoundDataVoxImpl* stuck = VoxOf(blocker);
    SoundDataVoxImpl::SetHandOffSlotForTests(stuck);
    SoundData data{String("short.vox")};
    data.CreateImplementation();
    EXPECT_TRUE(data.HasFlag(SoundData::eOpenFailed));
    EXPECT_EQ(data.GetKitSound(), nullptr);
    EXPECT_TRUE(mConsole.Contains("short.vox"));
    EXPECT_EQ(mConsole.Last().mLevel, 0);
    EXPECT_EQ(SoundDataVoxImpl::GetHandOffSlot(), stuck);
    SoundDataVoxImpl::SetHandOffSlotForTests(nullptr);
}

// A second creation frees the held line and decoder first; the shared buffer forgets the old line.
TEST_F(SoundDataVoxImplTest, ASecondCreationFreesTheHeldLine) {
    SoundData data{String("short.vox")};
    data.SetFlag(SoundData::eKeepSample);
    data.CreateImplementation();
    ASSERT_NE(data.GetKitSound(), nullptr); // the sample decoded the whole line on the kit's worker
    SoundDataVoxImpl* impl = VoxOf(data);
    EXPECT_EQ(VoiceData::GetCachedLine(), impl->GetVoiceData());
    int32_t flags = data.GetFlags();
    impl->CreateSound(data.GetName(), &flags);
    ASSERT_NE(data.GetKitSound(), nullptr);
    // The old line is gone (a leak otherwise): the shared buffer names none or the new one, which
    // may sit at the old one's address.
    const VoiceData* cached = VoiceData::GetCachedLine();
    EXPECT_TRUE(cached == nullptr || cached == impl->GetVoiceData());
}

// Data destroyed while its line is still opening: nothing of the kit runs for it afterwards.
TEST_F(SoundDataVoxImplTest, DataDestroyedWhileOpeningIsNeverCalledBack) {
    for (int i = 0; i < 8; ++i) {
        auto data = std::make_unique<SoundData>(String(i % 2 ? "long.vox" : "short.vox"));
        data->CreateImplementation();
        data.reset();
        EXPECT_EQ(SoundDataVoxImpl::GetHandOffSlot(), nullptr);
    }
    SoundSystem::GetKit()->WaitForOpens();
    mSystem.Update();
}

} // namespace
