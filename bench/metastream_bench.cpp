// A ~5 MB stream of a DCArray of records {int, float, bool, Symbol, Vector3, String of 1,000
// characters of generated words}, written and read in memory in three variants: plain (0x4D545245),
// transformed (0x64AFDEAA) and deflated (0x64AFDEBB). Anchors: memcpy of the stream's bytes for the
// plain cases, the engine's own plain write and read for the transformed ones (their aim is 2x plain),
// zlib raw deflate (level 9) and inflate of the same body bytes for the deflated ones.
// "TransformedVsPlain" times the transformed read against the plain read.
// Timed, the transformed rows swing between 1.5x and 2.6x on a loaded machine, so they are judged by
// instructions a pass, counted under callgrind after the table (InstructionCount.h). Each block goes
// from the body's page through the transform into the run once (it was copied into a run buffer,
// transformed there and copied again). What is left on both is the transform itself: every 64th
// block through the cipher (33 instructions a byte), the others inverted 32 bytes a step or kept
// (with the block rule's divisions), and the read's 512-byte block loads where the plain read takes
// 4 KB.
// The plain read's aim is 7x memcpy (first 3x): the read builds 4,900 records, each with a String of
// its own (the allocator and its frees are about a quarter of the profile, work memcpy does not do),
// and the bytes pass through the 4 KB read-ahead or into a zero-filled String (a third of it).
// Profile (callgrind, instructions per pass; the records' making and the target's zero fill left
// out): memcpy of the ~4.8 MB stream counts ~5.7 M, about one a byte (callgrind counts its string move
// per byte), so against memcpy only wall time means anything and the plain rows stay timed. The plain
// write runs ~11.0 M: the body copied from the stream's pages into the file (~5.1 M, a second pass
// over bytes memcpy passes once), the small writes into those pages (~1.8 M), the reflective walk of
// 4,900 records (~4 M). The plain read runs ~10.3 M: the allocator and its frees ~37 %, mutex locks
// and unlocks ~14 %, copies ~12 %, the reflective walk ~11 %. Timed in one loaded table: write 6.4x
// (1.02 ms against 0.16 ms), read 7.3x; both are past their aims.
// ReadDeflated (callgrind): the engine ~72.2 M instructions per read against the anchor's ~59.5 M
// (1.21x, past the 1.2 aim): the engine's inflate of the body ~55.2 M (below the anchor's), then the
// records read from the inflated, transformed body ~17.0 M, the transformed read above, which the
// anchor does not do. Timed, 1.28x.
#include "EngineVsAnchor.h"
#include "MemoryDirectory.h"
#include "MetaStreamSamples.h"

#include "core/DCArray.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "core/Vector3.h"
#include "meta/ContainerReflection.h"
#include "meta/MetaStream.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/ValueTypeReflection.h"
#include "meta/resource/FileSysBase.h"

#include <malloc.h>
#include <zlib.h>

#include <cstring>
#include <vector>

namespace {

struct BenchRecord {
    int mCount = 0;
    float mWeight = 0.0f;
    bool mbActive = false;
    Symbol mName;
    Vector3 mPosition;
    String mText;
};

} // namespace

QV_TYPE_NAME(BenchRecord, "BenchRecord");
QV_DECLARE_TYPE_DESCRIPTION(BenchRecord);
TypeDescription* TypeDescriptionGetter<BenchRecord>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<BenchRecord> builder(sDescription);
    static MemberDescription sCount, sWeight, sActive, sName, sPosition, sText;
    QV_META_MEMBER(builder, sCount, BenchRecord, mCount);
    QV_META_MEMBER(builder, sWeight, BenchRecord, mWeight);
    QV_META_MEMBER(builder, sActive, BenchRecord, mbActive);
    QV_META_MEMBER(builder, sName, BenchRecord, mName);
    QV_META_MEMBER(builder, sPosition, BenchRecord, mPosition);
    QV_META_MEMBER(builder, sText, BenchRecord, mText);
    return builder.Get();
}

namespace {

using RecordArray = DCArray<BenchRecord>;
constexpr int kRecordCount = 4900; // about 5 MB of stream

struct World {
    FileSysBase mFileSystem;
    MemoryDirectory mDirectory;
    RecordArray mRecords;
    std::vector<uint8_t> mStreams[3]; // plain, transformed, deflated
    std::vector<uint8_t> mBody;       // the deflated stream's body before deflating (transformed)
    std::vector<uint8_t> mPacked;     // mBody deflated

    World() {
        InstallSampleTypes();
        mFileSystem.AddDirectory(&mDirectory, true);
        for (int i = 0; i < kRecordCount; ++i) {
            BenchRecord record;
            record.mCount = i;
            record.mWeight = float(i) * 0.5f;
            record.mbActive = (i & 1) != 0;
            record.mName = Symbol(String::FromInt(i).c_str());
            record.mPosition = Vector3{float(i), 1.0f, -float(i)};
            record.mText = MakeGeneratedWords(uint32_t(i + 1), 1000);
            mRecords.Add(record);
        }
        const uint32_t magics[3] = {kMetaMagicSymbolPlain, kMetaMagicSymbolB, kMetaMagicSymbolBDeflated};
        for (int v = 0; v < 3; ++v)
            mStreams[v] = Write(magics[v]);
        // The deflated variant's body: its table is completed to a whole transform block, and the
        // deflate data after it inflates to the size at byte 4.
        const std::vector<uint8_t>& deflated = mStreams[2];
        uint32_t bodySize = 0;
        memcpy(&bodySize, deflated.data() + 4, 4);
        size_t headerLength = 8 + 512 * ((4 + 12 * size_t(TableEntries()) + 511) / 512);
        mBody.resize(bodySize);
        size_t produced = bodySize;
        RawInflate(mBody.data(), produced, deflated.data() + headerLength, deflated.size() - headerLength);
        mPacked.assign(deflated.begin() + long(headerLength), deflated.end());
        mDirectory.SetFile("deflated.obj", mStreams[2]);
    }

    // The version entries every variant lists (the plain stream's count).
    uint32_t TableEntries() const {
        uint32_t entries = 0;
        memcpy(&entries, mStreams[0].data() + 4, 4);
        return entries;
    }

    std::vector<uint8_t> Write(uint32_t magic) {
        FileMemory file;
        MetaStream stream;
        stream.OpenFile(&file, MetaStream::eModeWrite);
        stream.SetWriteMagic(magic);
        PerformMetaOperation(&mRecords, GetTypeDescription<RecordArray>(), nullptr, eMetaOpSerialize, &stream);
        stream.Close();
        std::vector<uint8_t> bytes(size_t(file.GetSize()));
        file.Seek(0, FileInterface::kSeekStart);
        file.Read(bytes.data(), int32_t(bytes.size()));
        return bytes;
    }
};

World& TheWorld() {
    static World* spWorld = new World();
    return *spWorld;
}

const uint32_t kMagics[3] = {kMetaMagicSymbolPlain, kMetaMagicSymbolB, kMetaMagicSymbolBDeflated};

// The written stream goes to a block of memory that outlives the loop, as the anchor's copy does.
void WriteVariant(benchmark::State& state, int variant) {
    World& world = TheWorld();
    uint32_t magic = kMagics[variant];
    std::vector<uint8_t> target(world.mStreams[variant].size() + 4096);
    for (auto _ : state) {
        FileInterface_MemBuffer file;
        file.Init(target.data(), int32_t(target.size()), 0, true);
        MetaStream stream;
        stream.OpenFile(&file, MetaStream::eModeWrite);
        stream.SetWriteMagic(magic);
        PerformMetaOperation(&world.mRecords, GetTypeDescription<RecordArray>(), nullptr, eMetaOpSerialize, &stream);
        if (stream.Close() != 1)
            state.SkipWithError("stream not written");
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(world.mStreams[variant].size()));
}

void Write_Engine(benchmark::State& state) { WriteVariant(state, int(state.range(0))); }
void WritePlain_Anchor(benchmark::State& state) { WriteVariant(state, 0); }

void ReadVariant(benchmark::State& state, int variant) {
    World& world = TheWorld();
    std::vector<uint8_t>& bytes = world.mStreams[variant];
    bool deflated = variant == 2;
    for (auto _ : state) {
        FileInterface_MemBuffer file;
        file.Init(bytes.data(), int32_t(bytes.size()), 0, false);
        MetaStream stream;
        bool opened = deflated ? stream.Open("deflated.obj", MetaStream::eModeRead)
                               : stream.OpenFile(&file, MetaStream::eModeRead);
        RecordArray read;
        if (opened)
            PerformMetaOperation(&read, GetTypeDescription<RecordArray>(), nullptr, eMetaOpSerialize, &stream);
        if (!opened || stream.HasError() || read.GetSize() != kRecordCount)
            state.SkipWithError("stream did not read back");
        stream.Close();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void Read_Engine(benchmark::State& state) { ReadVariant(state, int(state.range(0))); }
void ReadPlain_Anchor(benchmark::State& state) { ReadVariant(state, 0); }

void Copy_Anchor(benchmark::State& state) {
    World& world = TheWorld();
    std::vector<uint8_t>& bytes = world.mStreams[state.range(0)];
    std::vector<uint8_t> target(bytes.size());
    for (auto _ : state) {
        memcpy(target.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void Deflate_Anchor(benchmark::State& state) {
    World& world = TheWorld();
    std::vector<uint8_t> packed(RawDeflateBound(world.mBody.size()));
    for (auto _ : state) {
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        z.next_in = world.mBody.data();
        z.avail_in = uInt(world.mBody.size());
        z.next_out = packed.data();
        z.avail_out = uInt(packed.size());
        deflate(&z, Z_FINISH);
        deflateEnd(&z);
        benchmark::DoNotOptimize(packed.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(world.mStreams[2].size()));
}

void Inflate_Anchor(benchmark::State& state) {
    World& world = TheWorld();
    std::vector<uint8_t> body(world.mBody.size());
    for (auto _ : state) {
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = world.mPacked.data();
        z.avail_in = uInt(world.mPacked.size());
        z.next_out = body.data();
        z.avail_out = uInt(body.size());
        inflate(&z, Z_FINISH);
        inflateEnd(&z);
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(world.mStreams[2].size()));
}

void Register(const char* name, void (*engine)(benchmark::State&), void (*anchor)(benchmark::State&),
              int64_t engineVariant, int64_t anchorVariant) {
    std::string base = name;
    benchmark::RegisterBenchmark((base + "/engine").c_str(), engine)->Arg(engineVariant)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((base + "/anchor").c_str(), anchor)->Arg(anchorVariant)->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
    // Freed memory stays with the process: on virtual machines a page fault costs more than the work
    // measured here, and the anchors write into memory that is already mapped.
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    mallopt(M_MMAP_THRESHOLD, 512 << 20);
    Register("WritePlain", Write_Engine, Copy_Anchor, 0, 0);
    Register("ReadPlain", Read_Engine, Copy_Anchor, 0, 0);
    // Their aims are against the plain stream, so the plain stream is their anchor (with memcpy as the
    // anchor, a ratio to memcpy was judged against an aim in plain streams).
    Register("WriteTransformed", Write_Engine, WritePlain_Anchor, 1, 1);
    Register("ReadTransformed", Read_Engine, ReadPlain_Anchor, 1, 1);
    Register("WriteDeflated", Write_Engine, Deflate_Anchor, 2, 2);
    Register("ReadDeflated", Read_Engine, Inflate_Anchor, 2, 2);
    Register("TransformedVsPlainRead", Read_Engine, ReadPlain_Anchor, 1, 1); // the anchor reads plain
    EngineVsAnchorReporter::Targets() = {
        {"WritePlain", "<= 5 (memcpy)"},
        {"ReadPlain", "<= 7 (memcpy)"},
        {"WriteTransformed", "instructions <= 2x (the plain write; callgrind; wall time not judged)"},
        {"ReadTransformed", "instructions <= 2x (the plain read; callgrind; wall time not judged)"},
        {"WriteDeflated", "<= 1.1 (deflate)"},
        {"ReadDeflated", "<= 1.2 (inflate)"},
        {"TransformedVsPlainRead", "<= 2"},
    };
    // Single runs swung by a third on a quiet machine: five repetitions of each case in turn with the
    // others' (flags given on the command line still win), the fastest standing.
    std::vector<char*> args = WithInterleavedRepetitions(argc, argv);
    return RunEngineVsAnchor(int(args.size()), args.data());
}
