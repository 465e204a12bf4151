/*
 * Drives inflate jobs through a threaded job manager and checks how a batch behaves. Begin
 * announces a batch size, Submit hands in jobs, MarkDone counts one unit without a job, and Wait
 * blocks, then returns 1 for success or 0 when a job failed. Test data is generated, deflated,
 * inflated by the workers and compared with the plain bytes. The buffers belong to the tests and
 * must outlive Wait, since jobs get raw pointers.
 */
#include "core/HardwareInfo.h"
#include "core/InflateJob.h"
#include "core/JobManager.h"
#include "core/JobManager_Async.h"
#include "core/JobSet_Async.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Compressible bytes: words from a small vocabulary picked by a seeded generator.
Bytes MakeData(size_t size, uint32_t seed) {
    static const char* const kWords[] = {"archive ", "chunk ", "inflate ", "worker ", "set ", "job "};
    Bytes data;
    data.reserve(size);
    // Unsigned arithmetic wraps by definition, so a seed gives the same bytes on every platform;
    // seed 0 starts from state 1.
    uint32_t state = seed * 2654435761u + 1;
    while (data.size() < size) {
        // In a generator of this kind with a power-of-two modulus the low bits repeat quickly, so
        // the word is picked from the bits above 16.
        state = state * 1664525u + 1013904223u;
        // The size test inside the word loop cuts the last word short, so the result is exactly
        // the requested length.
        for (const char* c = kWords[(state >> 16) % 6]; *c && data.size() < size; ++c)
            data.push_back(uint8_t(*c));
    }
    return data;
}

// Negative window bits ask zlib for a raw deflate stream, with no header and no checksum. Damage
// is therefore noticed through the stream's structure and its lengths, not through a checksum.
Bytes Deflate(const Bytes& source) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can complete
    // the stream and return Z_STREAM_END.
    Bytes out(deflateBound(&stream, uLong(source.size())));
    stream.next_in = const_cast<Bytef*>(source.data());
    stream.avail_in = uInt(source.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// One piece of a batch: plain bytes, their deflated form and the room they inflate into.
struct Piece {
    // Declaration order matters: mPacked is built from mPlain, and members are initialized in the
    // order they are declared.
    Bytes mPlain;
    Bytes mPacked;
    Bytes mOut;

    // The output starts as 0xCD, a value the ASCII vocabulary can't produce, so a job that never
    // ran can't pass the comparison.
    Piece(size_t size, uint32_t seed) : mPlain(MakeData(size, seed)), mPacked(Deflate(mPlain)), mOut(size, 0xCD) {}
    void SubmitTo(JobSet& set) {
        set.Submit(mPacked.data(), int32_t(mPacked.size()), mOut.data(), int32_t(mOut.size()));
    }
};

// The fake source is a plain function with no state of its own, so the count reaches it through
// this variable.
int32_t sFakeProcessorCount = 1;
void FakeHardwareInfo(HardwareInfo& info) { info.mProcessorCount = sFakeProcessorCount; }

// A manager whose worker count comes from a faked processor count.
std::unique_ptr<JobManager_Async> MakeManager(int32_t processors) {
    sFakeProcessorCount = processors;
    // The fake is installed just for the constructor and the previous source is put back at once,
    // so later hardware queries don't see it.
    HardwareInfoSource previous = SetHardwareInfoSource(&FakeHardwareInfo);
    auto manager = std::make_unique<JobManager_Async>();
    SetHardwareInfoSource(previous);
    return manager;
}

// The caller owns the set that CreateJobSet returns. Each test declares it after its manager, so
// the set is destroyed first.
std::unique_ptr<JobSet> MakeSet(JobManager& manager) { return std::unique_ptr<JobSet>(manager.CreateJobSet()); }

} // namespace

TEST(JobManagerTest, WorkersFollowTheProcessorCountWithAtLeastOne) {
    struct Case {
        int32_t mProcessors;
        int32_t mWorkers;
    };
    // The worker count is the processor count raised to at least one: -3 and 0 both give 1, while
    // 3 stays 3.
    for (Case c : {Case{-3, 1}, Case{0, 1}, Case{1, 1}, Case{3, 3}}) {
        SCOPED_TRACE(c.mProcessors);
        auto manager = MakeManager(c.mProcessors);
        EXPECT_EQ(manager->GetWorkerCount(), c.mWorkers);

        // Whatever the count, a batch runs to the end.
        std::vector<Piece> pieces;
        for (uint32_t i = 0; i < 4; ++i)
            pieces.emplace_back(20000, i);
        auto set = MakeSet(*manager);
        set->Begin(4);
        for (Piece& piece : pieces)
            piece.SubmitTo(*set);
        EXPECT_EQ(set->Wait(), 1);
        for (Piece& piece : pieces)
            EXPECT_EQ(piece.mOut, piece.mPlain);
    }
}

TEST(JobManagerTest, SystemSourceReportsAtLeastOneProcessor) {
    HardwareInfo info;
    GetHardwareInfo(info);
    EXPECT_GE(info.mProcessorCount, 1);
}

TEST(JobManagerTest, BeginZeroThenWaitReturnsAtOnce) {
    auto manager = MakeManager(2);
    auto set = MakeSet(*manager);
    set->Begin(0);
    EXPECT_EQ(set->Wait(), 1);
    // A negative count behaves like zero: nothing is outstanding and Wait reports success.
    set->Begin(-5);
    EXPECT_EQ(set->Wait(), 1);
}

TEST(JobManagerTest, SetOfThreeWithTwoJobsAndOneMarkDoneWakesWhenTheJobsFinish) {
    auto manager = MakeManager(2);
    Piece first(300000, 1), second(300000, 2);
    auto set = MakeSet(*manager);
    // Two jobs and one MarkDone add up to the three announced. MarkDone comes between the
    // submissions, so it has to count as one unit without ending the batch early.
    set->Begin(3);
    first.SubmitTo(*set);
    set->MarkDone();
    second.SubmitTo(*set);
    EXPECT_EQ(set->Wait(), 1);
    EXPECT_EQ(first.mOut, first.mPlain);
    EXPECT_EQ(second.mOut, second.mPlain);
}

TEST(JobManagerTest, SetOfThreeWithTwoHandedInWaitsForThoseTwoOnly) {
    auto manager = MakeManager(1);
    Piece first(300000, 3), second(300000, 4);
    auto set = MakeSet(*manager);
    set->Begin(3);
    first.SubmitTo(*set);
    second.SubmitTo(*set);
    // The third announced unit never arrives. Wait must settle for the two jobs handed in instead
    // of blocking forever on the count.
    EXPECT_EQ(set->Wait(), 1);
    // Both finished before Wait returned (a race here is also what ThreadSanitizer looks for).
    EXPECT_EQ(first.mOut, first.mPlain);
    EXPECT_EQ(second.mOut, second.mPlain);
}

TEST(JobManagerTest, ManyChunksOnSeveralWorkers) {
    auto manager = MakeManager(4);
    std::vector<Piece> pieces;
    // The first 31 chunks hold 16384 bytes and the last 15384, like a stream whose final chunk is
    // shorter.
    for (uint32_t i = 0; i < 32; ++i)
        pieces.emplace_back(16384 - (i == 31 ? 1000 : 0), 100 + i);
    auto set = MakeSet(*manager);
    // The second round reuses the same set and buffers. Clearing the outputs first keeps the first
    // round's results from passing as the second's.
    for (int round = 0; round < 2; ++round) {
        for (Piece& piece : pieces)
            std::fill(piece.mOut.begin(), piece.mOut.end(), 0);
        set->Begin(int32_t(pieces.size()));
        for (Piece& piece : pieces)
            piece.SubmitTo(*set);
        ASSERT_EQ(set->Wait(), 1);
        for (Piece& piece : pieces)
            ASSERT_EQ(piece.mOut, piece.mPlain);
    }
    EXPECT_EQ(manager->GetQueuedCount(), 0);
}

TEST(JobManagerTest, ShortOutputFailsTheSetUntilTheNextBegin) {
    Piece good(50000, 7);
    Bytes truncated(good.mPacked.begin(), good.mPacked.begin() + good.mPacked.size() / 2);
    // The low three bits of 0xFF read as a final block of type 3, which deflate reserves as
    // invalid, so decoding fails at the first block.
    Bytes garbage(400, 0xFF);
    // Ten bytes more than the stream produces, so inflating ends with room left over.
    Bytes roomier(good.mPlain.size() + 10);
    struct Case {
        const char* mpName;
        const Bytes* mpSource;
        int32_t mSourceLength;
        Bytes* mpDestination;
        int32_t mDestinationLength;
    };
    const Case cases[] = {
        {"damaged data", &garbage, int32_t(garbage.size()), &good.mOut, int32_t(good.mOut.size())},
        {"early end", &truncated, int32_t(truncated.size()), &good.mOut, int32_t(good.mOut.size())},
        {"destination longer than the data", &good.mPacked, int32_t(good.mPacked.size()), &roomier,
         int32_t(roomier.size())},
        {"empty source", &good.mPacked, 0, &good.mOut, int32_t(good.mOut.size())},
        {"negative source length", &good.mPacked, -1, &good.mOut, int32_t(good.mOut.size())},
        {"negative destination length", &good.mPacked, int32_t(good.mPacked.size()), &good.mOut, -4},
    };
    auto manager = MakeManager(2);
    auto set = MakeSet(*manager);
    // One set serves all the cases in turn, so a failure mark that survived Begin would show up in
    // the next batch.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        Piece other(40000, 8);
        set->Begin(2);
        // Failing jobs may write into good.mOut, but good.mPacked is just read, so later cases can
        // still use it.
        set->Submit(c.mpSource->data(), c.mSourceLength, c.mpDestination->data(), c.mDestinationLength);
        other.SubmitTo(*set);
        EXPECT_EQ(set->Wait(), 0);
        EXPECT_EQ(other.mOut, other.mPlain) << "the good job of the batch still ran";

        set->Begin(1);
        other.SubmitTo(*set);
        EXPECT_EQ(set->Wait(), 1) << "Begin clears the mark";
    }
}

TEST(JobManagerTest, FailureIsReportedOnThePollingPathToo) {
    auto manager = MakeManager(1);
    Bytes garbage(64, 0xFF), out(1000);
    auto set = MakeSet(*manager);
    // Three units are announced but one failing job is handed in, so Wait has to report the
    // failure although the batch never fills up.
    set->Begin(3);
    set->Submit(garbage.data(), int32_t(garbage.size()), out.data(), int32_t(out.size()));
    EXPECT_EQ(set->Wait(), 0);
}

// A chunk is good only when its stream ends exactly at its last stored byte, having produced
// exactly the chunk's length; anything else is damage, never a partial success.
TEST(InflateJobTest, SucceedsOnlyWhenTheStreamEndsExactlyWithTheDestinationFilled) {
    Bytes plain = MakeData(10000, 9);
    Bytes packed = Deflate(plain);
    // The plain data is 10000 bytes, so the three destinations hold 10000, 9900 and 10001.
    Bytes exact(plain.size()), shorter(plain.size() - 100), longer(plain.size() + 1);
    EXPECT_TRUE(RunInflateJob(packed.data(), int32_t(packed.size()), exact.data(), int32_t(exact.size())));
    EXPECT_EQ(exact, plain);
    EXPECT_FALSE(RunInflateJob(packed.data(), int32_t(packed.size()), shorter.data(), int32_t(shorter.size())))
        << "more output than room";
    EXPECT_FALSE(RunInflateJob(packed.data(), int32_t(packed.size()), longer.data(), int32_t(longer.size())))
        << "less output than room";
    Bytes trailing = packed;
    trailing.push_back(0);
    EXPECT_FALSE(RunInflateJob(trailing.data(), int32_t(trailing.size()), exact.data(), int32_t(exact.size())))
        << "bytes after the stream's end";
    EXPECT_FALSE(RunInflateJob(packed.data(), int32_t(packed.size()) - 1, exact.data(), int32_t(exact.size())))
        << "stream cut short";
    // An empty source with an empty destination counts as success, whereas the same real stream
    // with no room for its output fails.
    EXPECT_TRUE(RunInflateJob(nullptr, 0, nullptr, 0));
    EXPECT_FALSE(RunInflateJob(packed.data(), int32_t(packed.size()), nullptr, 0));
}

TEST(JobManagerTest, PlatformManagerIsBuiltInUntilOneIsInstalled) {
    JobManager* builtIn = GetPlatformJobManager();
    ASSERT_NE(builtIn, nullptr);
    EXPECT_EQ(GetPlatformJobManager(), builtIn);

    auto own = MakeManager(1);
    // Installing returns the manager installed before, which is null while the built-in one is in
    // use.
    EXPECT_EQ(SetPlatformJobManager(own.get()), nullptr);
    EXPECT_EQ(GetPlatformJobManager(), own.get());
    // Passing null brings the built-in manager back. This has to happen before own goes out of
    // scope, or the installed pointer would dangle.
    EXPECT_EQ(SetPlatformJobManager(nullptr), own.get());
    EXPECT_EQ(GetPlatformJobManager(), builtIn);

    Piece piece(30000, 11);
    auto set = MakeSet(*builtIn);
    set->Begin(1);
    piece.SubmitTo(*set);
    EXPECT_EQ(set->Wait(), 1);
    EXPECT_EQ(piece.mOut, piece.mPlain);
}
