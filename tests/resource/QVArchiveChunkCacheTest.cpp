// Chunked reads: which chunks inflate where, the cache of partial chunks, raw chunks, enciphered
// chunks, the staging buffer's mid-read wait, failed reads, and reads from several threads.
#include "common/ConsoleCapture.h"
#include "core/Thread.h"
#include "QVArchiveTestUtil.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Equals 64 KB, the default chunk size of Mount. Offsets built from it are chunk borders only in
// archives mounted with that size.
constexpr int32_t kChunk = 65536;

// A memory archive whose reads can be made to fall short from the n-th read on.
class FlakyMemoryFile : public FileInterface_MemBuffer {
public:
    // A negative counter means that reads never fall short. From 2, the calls see 2, 1 and 0: two
    // full reads, then one that delivers half of what was asked.
    int32_t Read(void* destination, int32_t count) override {
        if (mReadsUntilFailure >= 0 && mReadsUntilFailure-- == 0) {
            // The test above has just counted 0 down to -1, which would switch the failures off.
            // Setting it back to 0 keeps all later reads short until a test resets the counter.
            mReadsUntilFailure = 0;
            return FileInterface_MemBuffer::Read(destination, count / 2);
        }
        return FileInterface_MemBuffer::Read(destination, count);
    }
    int32_t mReadsUntilFailure = -1;
};

// Mount must come first in each test: it builds the archive in memory, keeps the plain input in
// mData, and ReadAt compares what it reads with that input.
class QVArchiveChunkCacheTest : public ::testing::Test {
protected:
    // One entry over all the data; chunks deflated unless listed raw.
    void Mount(std::vector<uint8_t> data, int32_t chunkKB = 64, std::set<int32_t> raw = {}, bool enciphered = false) {
        mData = std::move(data);
        ArchiveBuildOptions options;
        options.mbChunked = true;
        options.mChunkSizeKB = chunkKB;
        options.mRawChunks = std::move(raw);
        options.mbEnciphered = enciphered;
        ArchiveBuilder builder(options);
        builder.AddFile("d.bin", mData.data(), mData.size());
        mBytes = builder.Build(&mLayout);
        mpFile = new FlakyMemoryFile();
        // The file reads mBytes in place, so the vector must outlive the archive and must not be
        // resized while mounted. It also lets a test damage stored bytes after mounting.
        mpFile->Init(mBytes.data(), int32_t(mBytes.size()), 0, false);
        mpFile->SetName("chunked.qvarch");
        mpArchive = std::make_unique<QVArchive>();
        ASSERT_TRUE(mpArchive->ReadTable(mpFile));
        // Counting starts after the table has been read, so the tests see only the jobs of their
        // own reads.
        mJobs.Reset();
    }

    // count bytes at data offset `at`, straight through the chunk layer; compares with the input.
    int32_t ReadAt(int32_t at, int32_t count) {
        const int32_t position = mpArchive->GetDataStart() + at;
        mpArchive->SetStreamPosition(position, FileInterface::kSeekStart);
        // One byte more than asked for, filled with 0xCD, stands guard behind the destination and
        // shows a write past the end.
        std::vector<uint8_t> got(size_t(count) + 1, 0xCD);
        const int32_t n = mpArchive->ReadData(got.data(), count);
        if (n > 0) {
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + n, mData.begin() + at)) << "at " << at;
        }
        EXPECT_EQ(got[size_t(count)], 0xCD) << "wrote past the count";
        return n;
    }

    // A seek by 0 from the current place moves nothing and returns the position.
    int32_t LogicalPosition() { return mpArchive->SetStreamPosition(0, FileInterface::kSeekCurrent); }

    // Lists the chunks in ascending order, whatever order the cache holds them in, so the tests
    // can compare with sorted lists.
    std::vector<int32_t> Cached() {
        std::vector<int32_t> chunks;
        for (int32_t i = 0; i < mpArchive->GetChunkCount(); ++i) {
            if (mpArchive->IsChunkCached(i))
                chunks.push_back(i);
        }
        return chunks;
    }

    CountingJobManager mJobs; // before the archives: their job sets count into it
    std::vector<uint8_t> mData;
    std::vector<uint8_t> mBytes;
    ArchiveLayout mLayout;
    FlakyMemoryFile* mpFile = nullptr; // owned by the archive
    // Members are destroyed in reverse order, so the archive goes first, while the bytes its file
    // reads and the job manager still exist.
    std::unique_ptr<QVArchive> mpArchive;
};

TEST_F(QVArchiveChunkCacheTest, ReadAcrossTwoChunksCachesBothAndTheNextReadInflatesNothing) {
    Mount(PatternBytes(5 * kChunk, 1));
    // Bytes 65530 to 65539 are the last 6 of chunk 0 and the first 4 of chunk 1. Both are partial,
    // so each inflates in full, 65,536 bytes, into a cache entry.
    EXPECT_EQ(ReadAt(65530, 10), 10);
    EXPECT_EQ(mJobs.Submits(), 2);
    EXPECT_EQ(mJobs.DestinationLengths(), (std::vector<int32_t>{kChunk, kChunk}));
    EXPECT_EQ(Cached(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(LogicalPosition(), mpArchive->GetDataStart() + 65540);
    mJobs.Reset();
    EXPECT_EQ(ReadAt(65540, 10), 10);
    EXPECT_EQ(mJobs.Submits(), 0);
}

TEST_F(QVArchiveChunkCacheTest, WholeChunksInflateIntoTheDestinationAndOnlyThePartialOneIsCached) {
    Mount(PatternBytes(5 * kChunk, 2));
    // 204,800 bytes are three chunks of 65,536 and 8,192 bytes of a fourth. Chunks 0 to 2 go
    // straight to the destination; chunk 3 needs a cache entry.
    EXPECT_EQ(ReadAt(0, 200 * 1024), 200 * 1024);
    EXPECT_EQ(mJobs.Submits(), 4);
    EXPECT_EQ(Cached(), (std::vector<int32_t>{3}));
    EXPECT_EQ(mpArchive->GetCacheCount(), 1);
}

TEST_F(QVArchiveChunkCacheTest, NinthPartialChunkReusesTheLeastRecentlyUsedEntry) {
    Mount(PatternBytes(12 * kChunk, 3));
    for (int32_t chunk = 0; chunk < 8; ++chunk)
        EXPECT_EQ(ReadAt(chunk * kChunk + 100, 10), 10);
    EXPECT_EQ(mpArchive->GetCacheCount(), 8);
    // The cache has eight entries, filled here in the order 0 to 7. Chunk 8 therefore takes over
    // the entry of chunk 0, the one unused for longest.
    EXPECT_EQ(ReadAt(8 * kChunk + 5, 10), 10);
    EXPECT_EQ(mpArchive->GetCacheCount(), 8);
    EXPECT_EQ(Cached(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    // A cache hit makes chunk 1 recent: chunk 2 is the one to go next.
    mJobs.Reset();
    EXPECT_EQ(ReadAt(kChunk + 200, 10), 10);
    EXPECT_EQ(mJobs.Submits(), 0);
    EXPECT_EQ(ReadAt(9 * kChunk, 10), 10);
    EXPECT_EQ(Cached(), (std::vector<int32_t>{1, 3, 4, 5, 6, 7, 8, 9}));
}

// Cached chunks in the middle of a read make the entry the read just took the least recent one;
// the read's last partial chunk must not take it while its inflate is still due.
TEST_F(QVArchiveChunkCacheTest, ReadThroughCachedChunksKeepsTheEntryItIsFilling) {
    Mount(PatternBytes(20 * kChunk, 4), 64);
    // Fills all eight entries, so chunk 1 has to take one over in the long read below. That read
    // ends 7 bytes into chunk 11, which needs an entry as well while chunk 1 may still be
    // inflating.
    for (int32_t chunk = 2; chunk <= 9; ++chunk)
        ReadAt(chunk * kChunk + 1, 10);
    mpArchive->SetStreamPosition(0, FileInterface::kSeekStart);
    EXPECT_EQ(ReadAt(kChunk + 7, 10 * kChunk), 10 * kChunk); // chunk 1 partial, 2-9 cached, 10 and 11
    EXPECT_EQ(ReadAt(kChunk + 7, 100), 100);                 // chunk 1 from the cache
}

TEST_F(QVArchiveChunkCacheTest, RawChunkIsCopiedNeverInflatedAndNotCached) {
    Mount(PatternBytes(4 * kChunk, 5), 64, {2});
    EXPECT_GE(mpArchive->GetStoredChunkSize(2), kChunk);
    EXPECT_EQ(ReadAt(2 * kChunk + 17, 10), 10);
    EXPECT_EQ(mJobs.Submits(), 0);
    // A raw chunk gets no inflate job, so its part of the read is marked done directly: one mark
    // and no submit.
    EXPECT_EQ(mJobs.MarkDones(), 1);
    EXPECT_TRUE(Cached().empty());
    EXPECT_EQ(ReadAt(kChunk, 2 * kChunk), 2 * kChunk);
    // Of the two whole chunks only chunk 1 is deflated; chunk 2 is the raw one.
    EXPECT_EQ(mJobs.Submits(), 1);
}

// Noise deflates to its length plus a 5-byte stored-block header: 998 bytes of noise in the last
// 1 KB chunk are stored as 1,003 bytes, of which the cipher takes the first 1,000.
TEST_F(QVArchiveChunkCacheTest, EncipheredChunkOf1003BytesHasItsLast3BytesPlain) {
    std::vector<uint8_t> data = PatternBytes(1024 + 998, 6, false);
    Mount(data, 1, {}, true);
    ASSERT_EQ(mpArchive->GetStoredChunkSize(1), 1003);
    // Stored chunks follow each other without gaps, so chunk 1 begins at the data start plus the
    // stored size of chunk 0.
    const size_t stored = mLayout.mDataStart + size_t(mLayout.mStoredChunkSizes[0]);
    const std::vector<uint8_t> deflated = ArchiveRawDeflate(data.data() + 1024, 998);
    ASSERT_EQ(deflated.size(), 1003u);
    EXPECT_TRUE(std::equal(deflated.begin() + 1000, deflated.end(), mBytes.begin() + long(stored) + 1000));
    EXPECT_FALSE(std::equal(deflated.begin(), deflated.begin() + 8, mBytes.begin() + long(stored)));
    // Takes the last 4 bytes of chunk 0 and all 998 of chunk 1. The one expected job is that of
    // chunk 1, with its real length rather than 1,024 as destination size.
    EXPECT_EQ(ReadAt(1020, 1002), 1002);
    EXPECT_EQ(mJobs.DestinationLengths(), (std::vector<int32_t>{998}));
}

TEST_F(QVArchiveChunkCacheTest, StoredBytesBeyondTheStagingBufferWaitOnceMidRead) {
    Mount(PatternBytes(24 * kChunk, 7, false));
    // Noise does not shrink, so 20 chunks bring in over 1.3 million stored bytes. The read has to
    // wait once for the staging buffer to be free again and once at its end. The compressible data
    // below fits, leaving the final wait alone.
    EXPECT_EQ(ReadAt(0, 20 * kChunk), 20 * kChunk);
    EXPECT_EQ(mJobs.Waits(), 2);
    mJobs.Reset();
    Mount(PatternBytes(24 * kChunk, 7));
    EXPECT_EQ(ReadAt(0, 20 * kChunk), 20 * kChunk);
    EXPECT_EQ(mJobs.Waits(), 1);
}

TEST_F(QVArchiveChunkCacheTest, ZeroByteReadSubmitsNothingAndKeepsThePosition) {
    Mount(PatternBytes(2 * kChunk, 8));
    const int32_t before = mpArchive->GetDataStart() + 300;
    mpArchive->SetStreamPosition(before, FileInterface::kSeekStart);
    uint8_t byte = 0;
    EXPECT_EQ(mpArchive->ReadData(&byte, 0), 0);
    EXPECT_EQ(mJobs.Submits(), 0);
    // The wait at the end of a read happens even when no job was submitted.
    EXPECT_EQ(mJobs.Waits(), 1);
    EXPECT_EQ(LogicalPosition(), before);
}

TEST_F(QVArchiveChunkCacheTest, LastChunkInflatesToItsRealLength) {
    Mount(PatternBytes(2 * kChunk + 1234, 9));
    // The last chunk holds 1,234 bytes and the read ends exactly at its end. The job must be told
    // 1,234, not 65,536, as the length to produce.
    EXPECT_EQ(ReadAt(2 * kChunk + 1000, 234), 234);
    EXPECT_EQ(mJobs.DestinationLengths(), (std::vector<int32_t>{1234}));
}

TEST_F(QVArchiveChunkCacheTest, ShortStoredReadFailsWholeAndCachesNothing) {
    Mount(PatternBytes(6 * kChunk, 10));
    // The read starts inside chunk 0, which needs a cache entry, and fails two chunks later. That
    // entry must be given up again, or a later read would find a chunk that belongs to a failed
    // read.
    mpFile->mReadsUntilFailure = 2; // chunk 0 and 1 read, chunk 2 falls short
    const int32_t before = mpArchive->GetDataStart() + 100;
    mpArchive->SetStreamPosition(before, FileInterface::kSeekStart);
    std::vector<uint8_t> got(4 * kChunk);
    EXPECT_EQ(mpArchive->ReadData(got.data(), 4 * kChunk), 0);
    EXPECT_EQ(LogicalPosition(), before);
    EXPECT_TRUE(Cached().empty());
    EXPECT_EQ(mpArchive->GetCacheCount(), 0);
    mpFile->mReadsUntilFailure = -1;
    // The same range now succeeds, so the failure left neither a stale entry nor a wrong position
    // behind.
    EXPECT_EQ(ReadAt(100, 4 * kChunk), 4 * kChunk);
}

// The damage is done in mBytes after mounting and is seen because the file reads that memory
// directly. One bad chunk must fail each read that touches it, with 0 returned and the position
// kept.
TEST_F(QVArchiveChunkCacheTest, FailedInflateFailsTheReadAndLeavesNeighboursReadable) {
    std::vector<uint8_t> data = PatternBytes(4 * kChunk, 11);
    Mount(data);
    // A block type of 3 is invalid: chunk 1 can never inflate.
    mBytes[mLayout.mDataStart + size_t(mLayout.mStoredChunkSizes[0])] = 0xFF;
    const int32_t before = mpArchive->GetDataStart() + kChunk + 5;
    mpArchive->SetStreamPosition(before, FileInterface::kSeekStart);
    uint8_t got[10];
    EXPECT_EQ(mpArchive->ReadData(got, 10), 0);
    EXPECT_EQ(LogicalPosition(), before);
    EXPECT_TRUE(Cached().empty());
    // Here the bad chunk lies between two good ones and is read whole. The result is still 0, not
    // the 65,536 bytes of chunk 0 before it.
    std::vector<uint8_t> whole(3 * kChunk);
    mpArchive->SetStreamPosition(mpArchive->GetDataStart(), FileInterface::kSeekStart);
    EXPECT_EQ(mpArchive->ReadData(whole.data(), 3 * kChunk), 0);
    EXPECT_EQ(ReadAt(2 * kChunk + 3, 100), 100);
    EXPECT_EQ(ReadAt(10, kChunk - 20), kChunk - 20);
}

TEST_F(QVArchiveChunkCacheTest, ReadOutsideTheDataIsRefused) {
    Mount(PatternBytes(kChunk, 12));
    ConsoleCapture capture;
    uint8_t got[16];
    // Starts 8 bytes before the end and asks for 16: the read is refused outright instead of
    // delivering the 8 that exist. Position 0, tried next, lies before the data start.
    mpArchive->SetStreamPosition(mpArchive->GetDataStart() + kChunk - 8, FileInterface::kSeekStart);
    EXPECT_EQ(mpArchive->ReadData(got, 16), 0);
    mpArchive->SetStreamPosition(0, FileInterface::kSeekStart);
    EXPECT_EQ(mpArchive->ReadData(got, 4), 0);
    EXPECT_TRUE(capture.Contains("lies outside the data"));
}

// Files of two chunked archives read from several threads at once; every byte must match.
TEST(QVArchiveChunkThreadTest, ConcurrentReadersOfTwoArchivesGetTheirOwnBytes) {
    std::vector<std::vector<uint8_t>> datas;
    std::vector<std::unique_ptr<MemoryArchive>> archives;
    for (uint32_t a = 0; a < 2; ++a) {
        ArchiveBuildOptions options;
        options.mbChunked = true;
        options.mChunkSizeKB = 8;
        // One archive is plain and the other enciphered, so bytes that end up with the wrong
        // archive cannot match.
        options.mbEnciphered = a == 1;
        ArchiveBuilder builder(options);
        datas.push_back(PatternBytes(300000, 20 + a));
        builder.AddFile("one.bin", datas.back().data(), 150000);
        builder.AddFile("two.bin", datas.back().data() + 150000, 150000);
        archives.push_back(std::make_unique<MemoryArchive>(builder.Build()));
        ASSERT_TRUE(archives.back()->mbMounted);
    }
    // The threads only count their mismatches; the check itself is made once, after all have been
    // joined.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> readers;
    // t % 2 picks the archive and t / 2 the file: threads 0 and 2 share archive 0, threads 1 and 3
    // archive 1. Each thread reads a file of its own.
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            QVArchive& archive = **archives[size_t(t % 2)];
            const uint8_t* expected = datas[size_t(t % 2)].data() + (t / 2) * 150000;
            FileInterface* file = archive.OpenFile(t / 2 ? "two.bin" : "one.bin", FileInterface::kModeRead);
            if (!file) {
                ++mismatches;
                return;
            }
            // A fixed seed for each thread gives different offsets per thread but the same ones on
            // each run.
            uint32_t state = uint32_t(t + 1) * 7919u;
            std::vector<uint8_t> got(20000);
            for (int i = 0; i < 60; ++i) {
                state = state * 1103515245u + 12345u;
                // The offset is at most 139,999 and the count at most 10,000, so a read ends by
                // 149,999, inside the 150,000-byte file. With 8 KB chunks it can touch up to three
                // of them.
                const int32_t at = int32_t(state % 140000u);
                const int32_t count = int32_t((state >> 8) % 10000u) + 1;
                file->Seek(at, FileInterface::kSeekStart);
                if (file->Read(got.data(), count) != count ||
                    !std::equal(got.begin(), got.begin() + count, expected + at))
                    ++mismatches;
            }
            archive.CloseFile(file);
        });
    }
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(mismatches, 0);
}

} // namespace
