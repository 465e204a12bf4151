/*
 * Builds voice files in a temporary folder, loads them back through the file system and checks how
 * they are decoded, copied, refused and rewritten. The fixture sets the order: files are written
 * first, the folder is mounted next, and only then can a line be loaded by name. Decoding takes a
 * decoder and the index of the last decoded packet from the caller, and both are carried from one
 * read to the next. The lines also share one static buffer for partly read packets, so some tests
 * check which line and packet it holds. Most expected numbers follow from 16,000 samples a second,
 * 320 samples a packet and 2 bytes a sample.
 */
#include "common/ConsoleCapture.h"
#include "common/TypeRegistrationForTests.h"
#include "platform/ios/VoiceData.h"
#include "meta/resource/DirectoryiPhone.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileSys_Directory.h"
#include "tools/audio_tools/ToneSynth.h"
#include "tools/audio_tools/VoiceFileWriter.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Callback for nftw, which stops its walk at the first non-zero result. remove() deletes a
// directory only when it is empty, so the walk has to visit the contents first.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

// Packets of given sizes with recognisable bytes (not Speex: for the layout checks only).
SpeexPackets BytePackets(const std::vector<int>& sizes) {
    SpeexPackets packets;
    packets.mFrameSamples = 320;
    // Packet i is filled with the low byte of i * 7 + 1: packet 0 holds ones, packet 64 holds 193
    // (449 - 256). The layout test relies on these values when it looks at the file on disk.
    for (size_t i = 0; i < sizes.size(); ++i)
        packets.mPackets.emplace_back(size_t(sizes[i]), uint8_t(i * 7 + 1));
    return packets;
}

// A wideband line of a steady tone.
SpeexPackets ToneLine(double seconds) {
    return EncodeSpeex(ToPcm16(SynthesizeTone(16000, 330.0, 0.4, seconds)), 1, 16000, 8);
}

// The files of one test in a folder of their own, reached through the file system's home.
class VoiceDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTypesForTests();
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/qvvox-XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        mRoot = std::string(made) + "/";
    }
    void TearDown() override {
        // The file system was given a plain pointer to the folder, so it shuts down before the
        // folder is destroyed. FTW_DEPTH visits contents before their directory, which RemoveEntry
        // needs, and FTW_PHYS keeps the walk from following symbolic links out of the test's
        // folder.
        mFileSys.Shutdown();
        mpFolder.reset();
        nftw(mRoot.c_str(), &RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    // A failed ASSERT here leaves only this helper; the calling test records the failure and
    // carries on.
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(WriteBytesFile(mRoot + name, bytes));
    }
    // Reads the bytes straight from disk, not through the mounted folder, so it shows what was
    // really stored. A file that cannot be opened gives an empty vector.
    std::vector<uint8_t> Read(const std::string& name) {
        std::ifstream in(mRoot + name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // Mounts the folder (after its files are written: it indexes them when it opens).
    void Mount() {
        mpFolder = std::make_unique<DirectoryiPhone>();
        ASSERT_TRUE(mpFolder->Open(String(mRoot.c_str()), false, FileSys_Directory::kFlagLocationHome));
        mFileSys.AddDirectory(mpFolder.get(), true);
        mFileSys.SetLocationDirectory(FileSysBase::kLocationHome, mpFolder.get());
    }
    // Both files come from the same encoded packets and differ only in the enciphering flag, so
    // their decoded sound can be compared byte for byte. It mounts at the end; a test with files
    // of its own calls Write and then Mount instead.
    void WriteLines(double seconds) {
        const SpeexPackets packets = ToneLine(seconds);
        Write("plain.vox", BuildVoiceFile(packets, {float(seconds), false}));
        Write("ciphered.vox", BuildVoiceFile(packets, {float(seconds), true}));
        Mount();
    }

    // The whole raw stream, read in pieces of `piece` bytes by a fresh decoder.
    static std::vector<uint8_t> ReadStream(VoiceData& voice, int32_t piece) {
        VoiceDecoder decoder;
        EXPECT_TRUE(voice.InitDecoder(decoder));
        // -1 means that no packet has been decoded yet. The variable lives outside the loop
        // because each read continues from the packet where the previous one stopped.
        int32_t last = -1;
        std::vector<uint8_t> bytes(size_t(voice.GetStreamBytes()));
        // The last read is cut to what is left: 48,000 bytes in pieces of 4,096 are eleven full
        // reads and one of 2,944.
        for (int32_t at = 0; at < int32_t(bytes.size()); at += piece)
            voice.ReadStreamBytes(decoder, last, bytes.data() + at, at,
                                  std::min<int32_t>(piece, int32_t(bytes.size()) - at));
        return bytes;
    }

    std::string mRoot;
    ConsoleCapture mConsole;
    FileSysBase mFileSys;
    // Owns the folder that mFileSys only points to. As the later member it is destroyed first,
    // which is why TearDown shuts the file system down explicitly.
    std::unique_ptr<DirectoryiPhone> mpFolder;
};

TEST_F(VoiceDataTest, LoadsTheHeaderAndKeepsTheFileOpen) {
    WriteLines(1.5);
    std::unique_ptr<VoiceData> voice(VoiceData::Load("plain.vox"));
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->mMode, 1);
    EXPECT_EQ(voice->mSampleRate, 16000);
    // 1.5 seconds at 16,000 samples a second are 24,000 samples: 75 packets of 320, or 48,000
    // bytes of 16-bit sound.
    EXPECT_EQ(voice->GetPacketCount(), 75);
    EXPECT_FLOAT_EQ(voice->mLength, 1.5f);
    EXPECT_EQ(voice->GetStreamBytes(), 48000);
    // The packets run from the data start to the very end of the file, with nothing after them.
    EXPECT_EQ(voice->GetDataStart() + voice->mAllPacketsSize, int32_t(Read("plain.vox").size()));
    VoiceDecoder decoder;
    ASSERT_TRUE(voice->InitDecoder(decoder));
    EXPECT_TRUE(voice->HasOpenFile());
    EXPECT_EQ(voice->mPacketSamples, 320);
}

// Sequential reads of any size give the bytes of one whole read; the line sounds as synthesised.
TEST_F(VoiceDataTest, ReadsOfAnySizeEqualOneWholeRead) {
    WriteLines(1.5);
    std::unique_ptr<VoiceData> voice(VoiceData::Load("plain.vox"));
    ASSERT_NE(voice, nullptr);
    const std::vector<uint8_t> whole = ReadStream(*voice, voice->GetStreamBytes());
    // A packet decodes to 640 bytes. Reads of 640 stay on packet boundaries, 641 drifts one byte
    // further each time, and 1 and 333 also split single samples.
    for (int32_t piece : {1, 333, 4096, 640, 641})
        EXPECT_EQ(ReadStream(*voice, piece), whole) << piece << "-byte reads";
    const auto* samples = reinterpret_cast<const int16_t*>(whole.data());
    // Measures one second from 0.25 s on, leaving out both ends of the line. A sine of amplitude
    // 0.4 has an rms of about 0.283, and 3 dB either way accepts roughly 0.20 to 0.40.
    const double rms = RootMeanSquare(samples + 4000, 16000);
    const double expected = 0.4 / std::sqrt(2.0);
    EXPECT_NEAR(20.0 * std::log10(rms / expected), 0.0, 3.0) << "rms " << rms;
}

TEST_F(VoiceDataTest, EncipheredAndPlainTwinsDecodeIdentically) {
    WriteLines(1.5);
    std::unique_ptr<VoiceData> plain(VoiceData::Load("plain.vox"));
    std::unique_ptr<VoiceData> ciphered(VoiceData::Load("ciphered.vox"));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(ciphered, nullptr);
    EXPECT_TRUE(ciphered->mbEncrypted);
    EXPECT_TRUE(ciphered->IsPacketEnciphered(0));
    EXPECT_TRUE(ciphered->IsPacketEnciphered(64));
    EXPECT_FALSE(ciphered->IsPacketEnciphered(63));
    EXPECT_FALSE(plain->IsPacketEnciphered(0));
    // The files must differ on disk; otherwise equal decodes would prove nothing about
    // deciphering.
    EXPECT_NE(Read("plain.vox"), Read("ciphered.vox"));
    EXPECT_EQ(ReadStream(*ciphered, 4096), ReadStream(*plain, 4096));
}

TEST_F(VoiceDataTest, OnlyPacketsOnTheStrideAndLongerThanABlockAreEnciphered) {
    std::vector<int> sizes(130, 20);
    // Packet 64 lies on the stride but is shorter than a 16-byte block, so it has to stay plain.
    // With 130 packets, number 128 is there to show that the stride goes on after it.
    sizes[64] = 8;
    Write("layout.vox", BuildVoiceFile(BytePackets(sizes), {1.0f, true}));
    Mount();
    std::unique_ptr<VoiceData> voice(VoiceData::Load("layout.vox"));
    ASSERT_NE(voice, nullptr);
    const struct {
        int32_t mIndex;
        bool mbEnciphered;
    } cases[] = {{0, true}, {1, false}, {63, false}, {64, false}, {65, false}, {128, true}, {129, false}};
    for (const auto& test : cases)
        EXPECT_EQ(voice->IsPacketEnciphered(test.mIndex), test.mbEnciphered) << "packet " << test.mIndex;
    // The bytes on disk: packet 0's first 16 bytes changed, its last 4 plain; packet 64 plain.
    const std::vector<uint8_t> file = Read("layout.vox");
    const size_t start = size_t(voice->GetDataStart());
    // Packet 0 was written as twenty ones: one full block of 16 that must have changed, and 4
    // bytes over that must not.
    EXPECT_NE(std::vector<uint8_t>(file.begin() + long(start), file.begin() + long(start) + 16),
              std::vector<uint8_t>(16, 1));
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + long(start) + 16, file.begin() + long(start) + 20),
              std::vector<uint8_t>(4, 1));
    // Packet positions count from the data start, not from the start of the file, so the two are
    // added.
    const size_t packet64 = start + size_t(voice->mPacketPositions[64]);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + long(packet64), file.begin() + long(packet64) + 8),
              std::vector<uint8_t>(8, uint8_t(64 * 7 + 1)));
}

// Whatever the request, nothing past its bytes changes; past the last packet comes silence.
TEST_F(VoiceDataTest, DecodesNeverWritePastTheRequest) {
    WriteLines(0.2); // 10 packets of 320 samples
    std::unique_ptr<VoiceData> voice(VoiceData::Load("plain.vox"));
    ASSERT_NE(voice, nullptr);
    VoiceDecoder decoder;
    ASSERT_TRUE(voice->InitDecoder(decoder));
    // The sizes lie around a sample (2 bytes) and a packet (640 bytes). {319, 3} takes the last
    // sample of packet 0 and half of the first in packet 1; {3000, 800} asks for 400 samples where
    // 200 are left; {3200, 64} starts exactly at the end of the line.
    const struct {
        int32_t mFirstSample;
        int32_t mBytes;
    } cases[] = {{0, 1},   {0, 2},      {0, 639},   {0, 640},   {0, 641}, {100, 1000},
                 {319, 3}, {3000, 800}, {3200, 64}, {5000, 10}, {0, 7000}};
    for (const auto& test : cases) {
        // The 64 extra bytes are a guard: each must still hold 0xAB after the decode.
        std::vector<uint8_t> buffer(size_t(test.mBytes) + 64, 0xAB);
        int32_t last = -1;
        voice->DecodeSamples(decoder, last, reinterpret_cast<int16_t*>(buffer.data()), test.mBytes, test.mFirstSample);
        for (size_t i = size_t(test.mBytes); i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0xAB) << "byte " << i << " of a " << test.mBytes << "-byte read at "
                                       << test.mFirstSample;
        // The line has 3,200 samples, so a read at 3000 carries sound for 400 bytes and zeros from
        // there on. A start beyond the end would give a negative number, and the clamp to 0 then
        // expects the whole read to be silent.
        const int32_t silentFrom = std::max(0, (3200 - test.mFirstSample) * 2);
        for (int32_t i = silentFrom; i < test.mBytes; ++i)
            ASSERT_EQ(buffer[size_t(i)], 0) << "byte " << i << " past the line, read at " << test.mFirstSample;
    }
}

// A read from inside packet k to inside packet k + 2: k's tail and k + 2's head come through the
// shared buffer, k + 1 goes straight out; the shared buffer keeps k + 2.
TEST_F(VoiceDataTest, PartialPacketsGoThroughTheSharedBuffer) {
    WriteLines(0.2);
    std::unique_ptr<VoiceData> voice(VoiceData::Load("plain.vox"));
    ASSERT_NE(voice, nullptr);
    VoiceDecoder decoder;
    ASSERT_TRUE(voice->InitDecoder(decoder));
    std::vector<int16_t> out(640);
    int32_t last = -1;
    // The read starts at sample 740 and takes 220 samples from packet 2, all 320 of packet 3 and
    // 100 of packet 4.
    voice->DecodeSamples(decoder, last, out.data(), 640 * 2, 2 * 320 + 100); // packets 2, 3, 4
    EXPECT_EQ(VoiceData::GetCachedLine(), voice.get());
    EXPECT_EQ(VoiceData::GetCachedPacket(), 4);
    EXPECT_EQ(last, 4);
    // Continuing from there decodes packet 4 no more: the two reads give the bytes of one.
    std::vector<int16_t> rest(320 * 3);
    // Starts at sample 1380, 100 samples into packet 4, whose remainder must come from the shared
    // buffer. A Speex decoder carries state from frame to frame, so decoding packet 4 a second
    // time would change the sound after it.
    voice->DecodeSamples(decoder, last, rest.data(), int32_t(rest.size() * 2), 2 * 320 + 100 + 640);
    out.insert(out.end(), rest.begin(), rest.end());
    std::vector<int16_t> whole(out.size());
    VoiceDecoder fresh;
    // The single read needs a decoder without history, because the first one has already moved on
    // through the line.
    ASSERT_TRUE(voice->InitDecoder(fresh));
    int32_t freshLast = -1;
    voice->DecodeSamples(fresh, freshLast, whole.data(), int32_t(whole.size() * 2), 2 * 320 + 100);
    EXPECT_EQ(out, whole);
}

TEST_F(VoiceDataTest, SharedBufferForgetsADeadLine) {
    WriteLines(0.2);
    // Held by a plain pointer because the test deletes the line halfway through.
    auto* voice = VoiceData::Load("plain.vox");
    ASSERT_NE(voice, nullptr);
    VoiceDecoder decoder;
    ASSERT_TRUE(voice->InitDecoder(decoder));
    int16_t out[10];
    int32_t last = -1;
    voice->DecodeSamples(decoder, last, out, sizeof(out), 5);
    EXPECT_EQ(VoiceData::GetCachedLine(), voice);
    delete voice;
    // The buffer knows its line by address. If it kept the address of a deleted line, a new line
    // allocated in the same place could be taken for the old one and given its samples.
    EXPECT_EQ(VoiceData::GetCachedLine(), nullptr);
    EXPECT_EQ(VoiceData::GetCachedPacket(), -1);
}

TEST_F(VoiceDataTest, OnePacketLineDecodesItsOnlyPacket) {
    // 0.02 seconds are 320 samples, exactly one packet. No following position marks its end, so
    // its size has to come from the total size of the packets.
    const SpeexPackets line = ToneLine(0.02);
    ASSERT_EQ(line.mPackets.size(), 1u);
    Write("one.vox", BuildVoiceFile(line, {0.02f, true}));
    Mount();
    std::unique_ptr<VoiceData> voice(VoiceData::Load("one.vox"));
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->GetPacketSize(0), voice->mAllPacketsSize);
    const std::vector<uint8_t> bytes = ReadStream(*voice, 4096);
    ASSERT_EQ(bytes.size(), 640u);
    // The bound is far below the tone's rms of about 0.28; it only tells sound from silence.
    EXPECT_GT(RootMeanSquare(reinterpret_cast<const int16_t*>(bytes.data()) + 100, 200), 0.05);
}

TEST_F(VoiceDataTest, CopyDecodesOnItsOwn) {
    WriteLines(0.2);
    std::unique_ptr<VoiceData> original(VoiceData::Load("ciphered.vox"));
    ASSERT_NE(original, nullptr);
    const std::vector<uint8_t> expected = ReadStream(*original, 4096);
    // Gives the original a packet buffer, so that the copy has one to duplicate; the different
    // pointers show that the two do not share it.
    original->SetPacketBuffer("abc", 3);
    auto copy = std::make_unique<VoiceData>(*original);
    EXPECT_NE(copy->GetPacketBuffer(), original->GetPacketBuffer());
    EXPECT_EQ(copy->GetSourceName(), original->GetSourceName());
    EXPECT_EQ(copy->GetDataStart(), original->GetDataStart());
    // The original goes before the copy is read, so the copy cannot lean on the original's open
    // file or buffer.
    original.reset();
    EXPECT_EQ(ReadStream(*copy, 4096), expected);
}

// Headers outside the load limits do not load; the line names the file.
TEST_F(VoiceDataTest, RefusesHeadersOutsideTheLimits) {
    struct Case {
        const char* mName;
        // Spoils one thing in a header that is otherwise sound, so a refusal can be put down to
        // that one change.
        void (*mBreak)(VoiceData&);
    };
    const Case cases[] = {
        {"mode.vox", [](VoiceData& v) { v.mMode = 3; }},
        {"negmode.vox", [](VoiceData& v) { v.mMode = -1; }},
        {"slow.vox", [](VoiceData& v) { v.mSampleRate = 999; }},
        {"fast.vox", [](VoiceData& v) { v.mSampleRate = 48001; }},
        {"nan.vox", [](VoiceData& v) { v.mLength = std::nanf(""); }},
        {"long.vox", [](VoiceData& v) { v.mLength = 3601.0f; }},
        {"negative.vox", [](VoiceData& v) { v.mLength = -1.0f; }},
        {"order.vox", [](VoiceData& v) { std::swap(v.mPacketPositions[1], v.mPacketPositions[2]); }},
        {"first.vox", [](VoiceData& v) { v.mPacketPositions[0] = 4; }},
        {"beyond.vox", [](VoiceData& v) { v.mPacketPositions[2] = v.mAllPacketsSize + 1; }},
        {"short.vox", [](VoiceData& v) { v.mAllPacketsSize += 1; }},
        {"huge.vox", [](VoiceData& v) { v.mPacketPositions.Add(v.mAllPacketsSize); }},
        {"frames.vox", [](VoiceData& v) { v.mPacketSamples = -1; }},
        {"bigframes.vox", [](VoiceData& v) { v.mPacketSamples = VoiceData::kMaxFrameSamples + 1; }},
    };
    for (const Case& test : cases) {
        VoiceData voice;
        voice.mLength = 1.0f;
        voice.mSampleRate = 16000;
        voice.mMode = 1;
        std::vector<uint8_t> packets(3000, 7);
        for (int32_t position : {0, 10, 20})
            voice.mPacketPositions.Add(position);
        voice.mAllPacketsSize = 30;
        test.mBreak(voice);
        // The case added a fourth packet starting at 30. Raising the total from 30 to 2,079 makes
        // that packet 2,049 bytes long.
        if (std::string(test.mName) == "huge.vox")
            voice.mAllPacketsSize += 2049; // a last packet of 2,049 bytes
        const int32_t kept = voice.mAllPacketsSize;
        voice.mAllPacketsSize = std::min(kept, int32_t(packets.size()));
        voice.SetPacketBuffer(packets.data(), voice.mAllPacketsSize);
        voice.mAllPacketsSize = kept;
        if (std::string(test.mName) == "short.vox")
            voice.SetPacketBuffer(packets.data(), kept);
        std::vector<uint8_t> file = SerializeVoiceFile(voice);
        // The header promises 31 bytes of packets, and dropping the last byte leaves 30 in the
        // file.
        if (std::string(test.mName) == "short.vox")
            file.pop_back();
        Write(test.mName, file);
    }
    Mount();
    for (const Case& test : cases) {
        // Cleared for each case, so that the message found below belongs to this file and not to
        // an earlier one.
        mConsole.Clear();
        std::unique_ptr<VoiceData> voice(VoiceData::Load(test.mName));
        EXPECT_EQ(voice, nullptr) << test.mName;
        EXPECT_TRUE(mConsole.Contains(test.mName)) << test.mName;
        ASSERT_FALSE(mConsole.Empty());
        EXPECT_EQ(mConsole.Last().mLevel, 0) << test.mName;
    }
}

TEST_F(VoiceDataTest, RewriteKeepsThePacketsBehindANewHeader) {
    WriteLines(0.2);
    std::unique_ptr<VoiceData> voice(VoiceData::Load("ciphered.vox"));
    ASSERT_NE(voice, nullptr);
    const std::vector<uint8_t> before = ReadStream(*voice, 4096);
    const std::vector<uint8_t> file = Read("ciphered.vox");
    const std::vector<uint8_t> packets(file.begin() + voice->GetDataStart(), file.end());
    // The rewrite has to work on a read-only file and leave its mode as it was, which is checked
    // below.
    ASSERT_EQ(chmod((mRoot + "ciphered.vox").c_str(), 0444), 0);
    voice->mLength = 0.15f;
    EXPECT_TRUE(voice->Rewrite());
    const std::vector<uint8_t> after = Read("ciphered.vox");
    ASSERT_GE(after.size(), packets.size());
    // Counted from the end of the file, since a new header may have another length. The bytes are
    // compared as stored, still enciphered.
    EXPECT_EQ(std::vector<uint8_t>(after.end() - long(packets.size()), after.end()), packets);
    // The loaded line must follow the new header too, or its later reads would start at the wrong
    // byte.
    EXPECT_EQ(voice->GetDataStart(), int32_t(after.size() - packets.size()));
    struct stat info {};
    ASSERT_EQ(stat((mRoot + "ciphered.vox").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0444u);
    std::unique_ptr<VoiceData> reread(VoiceData::Load("ciphered.vox"));
    ASSERT_NE(reread, nullptr);
    EXPECT_FLOAT_EQ(reread->mLength, 0.15f);
    const std::vector<uint8_t> decoded = ReadStream(*reread, 4096);
    // Compares only as many bytes as the reread line gives, since its header now states a shorter
    // length.
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), before.begin()));
}

TEST_F(VoiceDataTest, FailedRewriteLeavesTheOldFileWhole) {
    WriteLines(0.2);
    std::unique_ptr<VoiceData> voice(VoiceData::Load("plain.vox"));
    ASSERT_NE(voice, nullptr);
    voice->mLength = 0.1f;
    // Writes past 64 bytes fail (SIGXFSZ ignored): the new file would be cut short.
    const std::vector<uint8_t> file = Read("plain.vox");
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // The default action of SIGXFSZ ends the process; when it is ignored, the write fails with an
    // error that Rewrite can report.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked later, because the limit holds for the whole process and has
    // to be lifted before anything else writes a file.
    const bool limited = voice->Rewrite();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(limited);
    EXPECT_EQ(Read("plain.vox"), file);
    EXPECT_TRUE(mConsole.Contains("plain.vox"));
    // A file that shrank below the data start since the load.
    const std::vector<uint8_t> shrunk(10, 3);
    // The line still remembers the data start from its load, which now lies beyond the 10 bytes on
    // disk. The rewrite must notice this, return 0 and leave the short file alone.
    Write("plain.vox", shrunk);
    mConsole.Clear();
    EXPECT_EQ(VoiceData::MetaRewrite(voice.get(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(Read("plain.vox"), shrunk);
    EXPECT_TRUE(mConsole.Contains("data start"));
}

} // namespace
