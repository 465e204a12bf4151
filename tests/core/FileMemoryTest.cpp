/*
 * Checks the in-memory files: a window over a caller's block, a file that grows by pages of 65536
 * bytes, and the copying and comparing that work across both. Patterned data goes in through Write
 * or Init, and positions, counts and bytes are checked on the way out. Recording subclasses sit on
 * the receiving end of a copy, so that its separate writes and skips can be seen as well as its
 * result. Position is state that carries from one call to the next, so many expectations depend on
 * the calls before them.
 */
#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace {

// The bytes run 3, 10, 17 and so on, wrapping at 256. Since 7 is odd, 256 bytes in a row are all
// different, so a read that starts a few bytes off cannot match.
std::vector<unsigned char> Pattern(size_t size) {
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    return bytes;
}

// Records every write it takes and every seek it is asked for.
class RecordingFile : public FileMemory {
public:
    // Notes the count asked for, before the base class has taken anything.
    int32_t Write(const void* source, int32_t count) override {
        mWrites.push_back(count);
        return FileMemory::Write(source, count);
    }
    // Only seeks relative to the current position are noted, whatever their sign. Seeks from the
    // start or the end pass through unrecorded.
    int32_t Seek(int32_t offset, int32_t whence) override {
        if (whence == kSeekCurrent)
            mForwardSeeks.push_back(offset);
        return FileMemory::Seek(offset, whence);
    }
    std::vector<int32_t> mWrites;
    std::vector<int32_t> mForwardSeeks;
};

TEST(FileInterface_MemBufferTest, ReadsInsideItsBlockOnly) {
    std::vector<unsigned char> block = Pattern(50);
    FileInterface_MemBuffer file;
    // The third argument is the file position of the block's first byte, so positions 100 to 149
    // are backed by the block. The last one says whether writes are allowed.
    file.Init(block.data(), 50, 100, false);
    EXPECT_EQ(file.GetSize(), 50);

    struct Case {
        int32_t mSeek;
        int32_t mWant;
        int32_t mGot;
    };
    // From 120, 30 bytes remain before 150, so a request for 100 gets 30. Positions 99 and 150 lie
    // one step outside on either side and get nothing, as do counts of zero or less.
    const Case cases[] = {
        {120, 100, 30}, {100, 50, 50}, {149, 10, 1}, {150, 10, 0}, {99, 10, 0},
        {0, 10, 0},     {-5, 10, 0},   {100, 0, 0},  {100, -3, 0},
    };
    for (const Case& test : cases) {
        unsigned char out[128];
        // The fill makes any byte written past the returned count visible. The largest read is 50
        // bytes, so out[mGot] stays inside the array.
        std::memset(out, 0xEE, sizeof(out));
        EXPECT_EQ(file.Seek(test.mSeek, FileInterface::kSeekStart), test.mSeek);
        EXPECT_EQ(file.Read(out, test.mWant), test.mGot) << "at " << test.mSeek;
        // The position moves by what was read, not by what was asked for, and stays put when the
        // read gives nothing.
        EXPECT_EQ(file.Tell(), test.mSeek + test.mGot);
        if (test.mGot > 0) {
            EXPECT_EQ(std::memcmp(out, block.data() + (test.mSeek - 100), size_t(test.mGot)), 0);
        }
        EXPECT_EQ(out[test.mGot], 0xEE) << "wrote past what it read";
    }
}

TEST(FileInterface_MemBufferTest, SeekOriginsAreNotClamped) {
    char block[10] = {};
    FileInterface_MemBuffer file;
    file.Init(block, 10, 0, true);
    EXPECT_EQ(file.Seek(4, FileInterface::kSeekStart), 4);
    EXPECT_EQ(file.Seek(3, FileInterface::kSeekCurrent), 7);
    // An offset from the end counts backwards: 10 - 2 is 8, and below 10 - (-20) is 30, past the
    // end.
    EXPECT_EQ(file.Seek(2, FileInterface::kSeekEnd), 8);
    EXPECT_EQ(file.Seek(-20, FileInterface::kSeekEnd), 30);
    EXPECT_EQ(file.Seek(5, 9), 30);                                   // unknown origin keeps the position
    EXPECT_EQ(file.Seek(INT32_MAX, FileInterface::kSeekCurrent), 30); // would overflow: kept
    // The block is writable, but position 30 lies beyond its 10 bytes, so there is no room for
    // even one.
    EXPECT_EQ(file.Write("x", 1), 0);
}

TEST(FileInterface_MemBufferTest, ReadOnlyBlockTakesNoWrites) {
    std::vector<unsigned char> block = Pattern(16);
    const std::vector<unsigned char> original = block;
    FileInterface_MemBuffer file;
    file.Init(block.data(), 16, 0, false);
    EXPECT_EQ(file.Write("abcd", 4), 0);
    EXPECT_EQ(file.Tell(), 0);
    EXPECT_EQ(block, original);

    // The same object can be set up again over the same block, this time writable. From 14, only
    // two of the four bytes fit.
    file.Init(block.data(), 16, 0, true);
    file.Seek(14, FileInterface::kSeekStart);
    EXPECT_EQ(file.Write("abcd", 4), 2); // up to the block's end
    EXPECT_EQ(block[14], 'a');
    EXPECT_EQ(block[15], 'b');
}

TEST(FileMemoryTest, PagesGrowAndReadsStopAtPageAndSizeBounds) {
    const std::vector<unsigned char> data = Pattern(70000);
    RecordingFile file;
    EXPECT_TRUE(file.IsOpenForRead() && file.IsOpenForWrite());
    EXPECT_EQ(file.Write(data.data(), 70000), 70000);
    // 70000 bytes fill one page of 65536 and put 4464 in a second.
    EXPECT_EQ(file.GetPageCount(), 2);
    EXPECT_EQ(file.GetSize(), 70000);

    std::vector<unsigned char> out(10000);
    EXPECT_EQ(file.Seek(65536, FileInterface::kSeekStart), 65536);
    EXPECT_EQ(file.Read(out.data(), 10000), 4464);
    EXPECT_EQ(std::memcmp(out.data(), data.data() + 65536, 4464), 0);

    // Across the page boundary.
    file.Seek(65000, FileInterface::kSeekStart);
    // 536 bytes come from the first page and 464 from the second, in one call.
    EXPECT_EQ(file.Read(out.data(), 1000), 1000);
    EXPECT_EQ(std::memcmp(out.data(), data.data() + 65000, 1000), 0);

    RecordingFile copy;
    // The position stands at 66000 after the last read, yet the copy covers the file from its
    // beginning.
    EXPECT_EQ(file.CopyTo(&copy), 70000);
    // The copy makes one write per page, and the last is cut to the file's size.
    EXPECT_EQ(copy.mWrites, (std::vector<int32_t>{65536, 4464}));
    EXPECT_TRUE(file.CompareContents(&copy));
}

TEST(FileMemoryTest, SeeksClampToTheFile) {
    FileMemory file;
    file.Write("0123456789", 10);
    EXPECT_EQ(file.Seek(-5, FileInterface::kSeekStart), 0);
    EXPECT_EQ(file.Seek(50, FileInterface::kSeekStart), 10);
    // Counted back from the end: 10 - 3 is 7. The next seek would reach -93 and stops at 0.
    EXPECT_EQ(file.Seek(3, FileInterface::kSeekEnd), 7);
    EXPECT_EQ(file.Seek(-100, FileInterface::kSeekCurrent), 0);
    // An unknown origin leaves the position at 0 instead of moving it to 4.
    EXPECT_EQ(file.Seek(4, 17), 0);
}

TEST(FileMemoryTest, OverwriteKeepsTheLargestSizeAndCloseEmpties) {
    FileMemory file;
    file.Write("abcdef", 6);
    file.Seek(2, FileInterface::kSeekStart);
    file.Write("XY", 2);
    // The second write ended at 4, short of the old end, so the size remains 6.
    EXPECT_EQ(file.GetSize(), 6);
    // The zeros supply the terminator that the string comparison below needs after six bytes.
    char out[8] = {};
    file.Seek(0, FileInterface::kSeekStart);
    EXPECT_EQ(file.Read(out, 8), 6);
    EXPECT_STREQ(out, "abXYef");
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(file.GetSize(), 0);
    EXPECT_EQ(file.Tell(), 0);
    EXPECT_EQ(file.GetPageCount(), 0);
    EXPECT_EQ(file.Read(out, 8), 0);
    EXPECT_EQ(file.Write("z", 1), 1); // usable again
}

// A page never written (here: dropped) reads as zeros, and a copy skips it with a forward seek.
class HoleyFile : public RecordingFile {
public:
    void Punch(int32_t page) { DropPage(page); }
};

TEST(FileMemoryTest, MissingPagesReadAsZerosAndAreSkippedByCopies) {
    HoleyFile file;
    std::vector<unsigned char> page(65536, 0x5A);
    // The three writes follow one another: pages 0 and 1 are full and page 2 holds 100 bytes.
    file.Write(page.data(), 65536);
    file.Write(page.data(), 65536);
    file.Write(page.data(), 100);
    file.Punch(1);
    ASSERT_FALSE(file.HasPage(1));

    std::vector<unsigned char> out(300, 0xEE);
    // Starts 100 bytes before the dropped page, so one read crosses from stored bytes into zeros.
    file.Seek(65536 - 100, FileInterface::kSeekStart);
    EXPECT_EQ(file.Read(out.data(), 300), 300);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(out[size_t(i)], i < 100 ? 0x5A : 0) << i;

    RecordingFile target;
    EXPECT_EQ(file.CopyTo(&target), 2 * 65536 + 100);
    // Page 0 is written whole, page 1 becomes a single seek of 65536, and page 2 gives its 100
    // bytes.
    EXPECT_EQ(target.mWrites, (std::vector<int32_t>{65536, 100}));
    EXPECT_EQ(target.mForwardSeeks, (std::vector<int32_t>{65536}));

    // Writing inside the dropped page makes it again: the rest of it still reads as zeros.
    file.Seek(65536 + 10, FileInterface::kSeekStart);
    EXPECT_EQ(file.Write("ab", 2), 2);
    ASSERT_TRUE(file.HasPage(1));
    std::vector<unsigned char> again(65536, 0xEE);
    file.Seek(65536, FileInterface::kSeekStart);
    EXPECT_EQ(file.Read(again.data(), 65536), 65536);
    for (int i = 0; i < 65536; ++i)
        ASSERT_EQ(again[size_t(i)], i == 10 ? 'a' : i == 11 ? 'b' : 0) << i;
}

TEST(FileInterfaceTest, CompareContentsKeepsPositionsAndSeesDifferences) {
    const std::vector<unsigned char> data = Pattern(20000);
    FileMemory a, b;
    a.Write(data.data(), 20000);
    b.Write(data.data(), 20000);
    a.Seek(123, FileInterface::kSeekStart);
    b.Seek(4567, FileInterface::kSeekStart);
    EXPECT_TRUE(a.CompareContents(&b));
    EXPECT_EQ(a.Tell(), 123);
    EXPECT_EQ(b.Tell(), 4567);

    // Changes only the very last byte and leaves the sizes equal, so the comparison has to read to
    // the end to see it.
    b.Seek(19999, FileInterface::kSeekStart);
    b.Write("!", 1);
    EXPECT_FALSE(a.CompareContents(&b));

    // The contents agree as far as this file goes, so only the size tells them apart.
    FileMemory shorter;
    shorter.Write(data.data(), 19999);
    EXPECT_FALSE(a.CompareContents(&shorter));
}

// A file whose reads yield nothing before its stated size ends the comparison as unequal.
TEST(FileInterfaceTest, CompareContentsEndsOnAnEmptyRead) {
    // Both files state a size of 32 and hold zeros, so neither the size nor the bytes settle the
    // result. The empty read must, whichever side it comes from.
    char block[32] = {};
    FileInterface_MemBuffer window;
    window.Init(block, 32, 1000, false); // its positions from 0 lie before the block: reads give 0
    FileMemory zeros;
    zeros.Write(block, 32);
    EXPECT_FALSE(window.CompareContents(&zeros));
    EXPECT_FALSE(zeros.CompareContents(&window));
}

TEST(FileInterfaceTest, BaseCopyToWritesWhatItReads) {
    const std::vector<unsigned char> data = Pattern(200000);
    FileInterface_MemBuffer window;
    // The cast is harmless because the window is set up as read-only.
    window.Init(const_cast<unsigned char*>(data.data()), int32_t(data.size()), 0, false);
    window.Seek(77, FileInterface::kSeekStart);
    FileMemory copy;
    EXPECT_EQ(window.CopyTo(&copy), 200000);
    EXPECT_EQ(window.Tell(), 77);
    EXPECT_TRUE(copy.CompareContents(&window));
}

TEST(FileInterfaceTest, FlagWord) {
    FileMemory file;
    file.SetFlags(0x2 | FileInterface::kFlagInArchive);
    EXPECT_TRUE(file.IsLocationHome());
    EXPECT_FALSE(file.IsLocationUser());
    EXPECT_TRUE(file.IsInArchive());
    EXPECT_FALSE(file.IsInZip());
    file.SetSeekedOnRead(true);
    EXPECT_TRUE(file.HasSeekedOnRead());
    EXPECT_TRUE(file.IsInArchive());
    file.SetSeekedOnRead(false);
    // Clearing the seeked-on-read bit leaves the other two as they were set: 0x2 and 0x100 for
    // kFlagInArchive.
    EXPECT_EQ(file.GetFlags(), 0x102);
}

} // namespace
