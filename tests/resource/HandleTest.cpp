// Handles and their records: counting, signals, equality, locks, sizes, and the per-type operations
// through which handles take part in streams and reflection.
#include "CacheTestUtil.h"

#include "core/CRC32.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "meta/resource/HandleLock.h"
#include "meta/PropertySet.h"
#include "meta/resource/ToolProps.h"

#include <cstring>

namespace {

// Adds nothing to CacheFixture but a suite name. The tests compare gTestStats and the signals with
// absolute numbers, so each must start with them at zero.
class HandleTest : public CacheFixture {};

TEST_F(HandleTest, CopiesAndLocksMoveCountsOnly) {
    HandleObjectInfo* info = AddLoaded("a.tst", 0, 1);
    ASSERT_EQ(info->mHandleCount, 1); // the cache's own
    {
        Handle<TestResource> first(info);
        Handle<TestResource> second = first;
        // One count for the cache and one for each of the two handles.
        EXPECT_EQ(info->mHandleCount, 3);
        Handle<TestResource>& self = second;
        // For a sole holder, dropping first would pass through 0 and raise a deletion signal for a
        // record that is still in use.
        second = self; // the new count is taken before the old one is dropped
        EXPECT_EQ(info->mHandleCount, 3);
        EXPECT_EQ(HandleObjectInfo::GetPendingDeletionSignal(), 0);
        {
            HandleLock<TestResource> lock(first);
            HandleLock<TestResource> lockCopy = lock;
            // A lock also counts as a handle: 3 and two locks make 5, with a lock count of 2. The
            // object's lock operation runs only as the lock count leaves 0, its unlock operation
            // only as it returns there.
            EXPECT_EQ(info->mHandleCount, 5);
            EXPECT_EQ(info->mLockCount, 2);
            EXPECT_EQ(gTestStats.mLocks, 1); // only the first lock meets the object
            // Releasing gives up the record as well as the lock, so lockCopy is null afterwards.
            lockCopy.ReleaseLock();
            EXPECT_TRUE(lockCopy.IsNull());
            EXPECT_EQ(info->mLockCount, 1);
            EXPECT_EQ(gTestStats.mUnlocks, 0);
        }
        EXPECT_EQ(info->mLockCount, 0);
        EXPECT_EQ(gTestStats.mUnlocks, 1);
        // Clear answers the count that remains: the cache and `first`.
        EXPECT_EQ(second.Clear(), 2);
    }
    EXPECT_EQ(info->mHandleCount, 1);
}

TEST_F(HandleTest, CountDropsRaiseSignalsAndFreeNothing) {
    // A record made with Create is not in the cache and starts at count 0, while one from the
    // cache starts at 1. The same drop of a handle therefore takes them to different ends, 0 and
    // 1, each with its own signal.
    HandleObjectInfo* outside = HandleObjectInfo::Create("outside", TestType(), nullptr);
    HandleObjectInfo* unloaded = mpCache->GetObjectInfo("unloaded.tst", nullptr);
    const int32_t records = HandleObjectInfo::GetList().GetCount();
    {
        Handle<TestResource> a(outside);
        Handle<TestResource> b(unloaded);
    }
    EXPECT_EQ(HandleObjectInfo::GetPendingDeletionSignal(), 1); // `outside` reached 0
    EXPECT_EQ(HandleObjectInfo::GetCacheOnlySignal(), 1);       // `unloaded` is back to the cache alone
    // Dropping a count only raises a signal. The record stays in the list, so `outside` can still
    // be read below.
    EXPECT_EQ(HandleObjectInfo::GetList().GetCount(), records);
    EXPECT_EQ(outside->mHandleCount, 0);

    // Frees the one record at count 0, after which `outside` must not be used. It also clears the
    // signal, which lets the next call answer 0 without walking the list.
    EXPECT_EQ(HandleObjectInfo::DeleteUnreferenced(), 1);
    EXPECT_EQ(HandleObjectInfo::GetList().GetCount(), records - 1);
    EXPECT_EQ(HandleObjectInfo::DeleteUnreferenced(), 0); // no signal, no walk
}

TEST_F(HandleTest, NewRecordsStartUnprotectedAndTheGenerationSkipsThatValue) {
    HandleObjectInfo* info = HandleObjectInfo::Create("fresh", TestType(), nullptr);
    EXPECT_EQ(info->mProtectGeneration, HandleObjectInfo::kUnprotectedGeneration);
    EXPECT_EQ(info->mLastUsedFrame, -1);
    // The bucket is the top byte of the name's 32-bit checksum, so it lies between 0 and 255.
    EXPECT_EQ(info->GetBucket(), String("fresh").Crc32(true) >> 24);
    Handle<TestResource> hold(info);

    // The counter steps over the reserved value when it wraps.
    ObjectCache::SetGenerationForTests(INT32_MAX);
    ObjectCache::AdvanceGeneration();
    EXPECT_EQ(ObjectCache::GetGeneration(), INT32_MIN + 1);
    EXPECT_NE(info->mProtectGeneration, ObjectCache::GetGeneration());
}

TEST_F(HandleTest, EqualityComparesObjectsThenRecords) {
    TestResource* shared = TestResource::Make(0);
    HandleObjectInfo* one = HandleObjectInfo::Create("one", TestType(), shared);
    HandleObjectInfo* two = HandleObjectInfo::Create("two", TestType(), shared);
    HandleObjectInfo* empty = HandleObjectInfo::Create("empty", TestType(), nullptr);
    // `a` and `b` share an object through two records, `c` and `d` share a record without an
    // object, and the last two have no record. Two null handles are equal, but a null handle never
    // equals one with an object.
    Handle<TestResource> a(one), b(two), c(empty), d(empty), none, none2;
    EXPECT_TRUE(a.Equals(b)); // different records, same object
    EXPECT_TRUE(c.Equals(d)); // one record without an object
    EXPECT_FALSE(a.Equals(c));
    EXPECT_TRUE(none.Equals(none2));
    EXPECT_FALSE(none.Equals(a));
    EXPECT_FALSE(a.Equals(none));
    // Both records point at the same object, so both let go of it before it is deleted.
    // SetObject(nullptr) does not delete it, which leaves the single delete to the test.
    one->SetObject(nullptr);
    two->SetObject(nullptr);
    EXPECT_TRUE(one->HasFlag(HandleObjectInfo::eObjectDestroyed)); // outside the cache
    delete shared;
}

TEST_F(HandleTest, IsLoadedNeverStartsALoad) {
    WriteResource("disk.tst", 5);
    Handle<TestResource> onDisk("disk.tst");
    Handle<TestResource> none;
    HandleObjectInfo* outside = HandleObjectInfo::Create("outside", TestType(), nullptr);
    Handle<TestResource> outsideHandle(outside);
    // The file exists and could be loaded, but asking must not load it; the load count stays 0
    // until Get is called.
    EXPECT_FALSE(onDisk.IsLoaded());
    EXPECT_FALSE(none.IsLoaded());
    // Outside the cache there is nothing to load, so the record counts as loaded even without an
    // object. Only the failed flag set below changes that.
    EXPECT_TRUE(outsideHandle.IsLoaded());
    EXPECT_EQ(gTestStats.mLoads, 0);
    ASSERT_NE(onDisk.Get(), nullptr);
    EXPECT_TRUE(onDisk.IsLoaded());
    outside->mFlags |= HandleObjectInfo::eLoadFailed;
    EXPECT_FALSE(outsideHandle.IsLoaded());
}

TEST_F(HandleTest, LockOperationRunsWhenTheObjectMeetsAPositiveCount) {
    HandleObjectInfo* info = mpCache->GetObjectInfo("later.tst", nullptr);
    // The lock is counted at once, but the object's lock operation has to wait until there is an
    // object. SetObject then makes up for it exactly once.
    HandleLock<TestResource> lock(info);
    EXPECT_EQ(gTestStats.mLocks, 0); // no object yet
    info->SetObject(TestResource::Make(0));
    EXPECT_EQ(gTestStats.mLocks, 1);
    EXPECT_EQ(static_cast<TestResource*>(info->mpObject)->mpInfo,
              info); // eMetaOpSetHandleObjectInfo told it its record
}

TEST_F(HandleTest, SizesAreKilobytesRoundedUpAndCapped) {
    struct Case {
        uint32_t mBytes;
        uint16_t mKB;
    };
    // 1025 bytes need a second kilobyte. 70 MB would be 71680 KB, beyond what 16 bits hold, so it
    // stops at 65535. The largest input guards the rounding: adding 1023 in 32 bits would wrap to
    // 1022 and give 0.
    const Case cases[] = {{0, 0}, {1, 1}, {1024, 1}, {1025, 2}, {70 * kMB, 65535}, {0xFFFFFFFFu, 65535}};
    HandleObjectInfo* info = HandleObjectInfo::Create("sized", TestType(), nullptr);
    Handle<TestResource> hold(info);
    for (const Case& c : cases) {
        info->SetMemoryUsage(c.mBytes);
        info->SetVideoMemoryUsage(c.mBytes);
        EXPECT_EQ(info->mMemoryKB, c.mKB) << c.mBytes;
        EXPECT_EQ(info->mVideoMemoryKB, c.mKB) << c.mBytes;
    }
}

TEST_F(HandleTest, PreloadAsyncQueuesNothing) {
    Handle<TestResource> handle("queued.tst");
    // Answers false and starts no load. The report operation below gets a time as its data and
    // finishes normally, also without loading anything.
    EXPECT_FALSE(handle.GetHandleObjectInfo()->PreloadAsync(2.5f));
    float time = 1.0f;
    EXPECT_EQ(PerformMetaOperation(&handle, GetTypeDescription<HandleBase>(), nullptr, eMetaOpReportHandles, &time),
              eOpDone);
    EXPECT_EQ(gTestStats.mLoads, 0);
    EXPECT_FALSE(handle.IsLoaded());
}

// Writes the handle through eMetaOpSerialize and answers the stream's bytes after the header.
std::vector<uint8_t> WriteHandle(HandleBase& handle) {
    FileMemory file;
    MetaStream stream;
    EXPECT_TRUE(stream.OpenFile(&file, MetaStream::eModeWrite));
    EXPECT_TRUE(stream.SetWriteMagic(kMetaMagicTextPlain));
    HandleBase::MetaSerialize(&handle, GetTypeDescription<HandleBase>(), nullptr, &stream);
    // The stream is closed before the size is taken, so the file is complete by then.
    EXPECT_EQ(stream.Close(), 1);
    std::vector<uint8_t> bytes(size_t(file.GetSize()));
    // Reading begins at offset 0, so ReadHandle can open the bytes as a whole stream.
    file.Seek(0, FileInterface::kSeekStart);
    file.Read(bytes.data(), int32_t(bytes.size()));
    return bytes;
}

// The handle is passed in as it stands and not cleared first, so a caller can see whether reading
// an empty name leaves it alone.
void ReadHandle(HandleBase& handle, std::vector<uint8_t>& bytes) {
    FileInterface_MemBuffer file;
    file.Init(bytes.data(), int32_t(bytes.size()), 0, false);
    file.SetName("handle.bin");
    MetaStream stream;
    ASSERT_TRUE(stream.OpenFile(&file, MetaStream::eModeRead));
    HandleBase::MetaSerialize(&handle, GetTypeDescription<HandleBase>(), nullptr, &stream);
    EXPECT_FALSE(stream.HasError());
}

TEST_F(HandleTest, SerialiseWritesCacheNamesOnlyAndReadsThemBack) {
    Handle<TestResource> cached("Some.TST");
    std::vector<uint8_t> bytes = WriteHandle(cached);
    Handle<TestResource> read;
    ReadHandle(read, bytes);
    // The same record, not just an equal name: reading looks the name up in the cache. Names are
    // lower-cased there, so "Some.TST" comes back as "some.tst".
    EXPECT_EQ(read.GetHandleObjectInfo(), cached.GetHandleObjectInfo());
    EXPECT_STREQ(read.GetObjectName().c_str(), "some.tst");

    // A record outside the cache writes the empty name; reading that leaves a handle as it was.
    HandleBase outside(HandleObjectInfo::Create("runtime thing", TestType(), nullptr));
    std::vector<uint8_t> empty = WriteHandle(outside);
    // The empty name takes fewer bytes than "some.tst", which shows that "runtime thing" was not
    // written.
    EXPECT_LT(empty.size(), bytes.size());
    ReadHandle(read, empty);
    EXPECT_EQ(read.GetHandleObjectInfo(), cached.GetHandleObjectInfo());
}

TEST_F(HandleTest, FromTextChecksumAndNameOperations) {
    TypeDescription* type = GetTypeDescription<HandleBase>();
    HandleBase handle;
    // Only the text with the leading blank stands for a null handle. The same word without it is
    // looked up and ends at the cache's empty record, so the handle is not null.
    String text(" (empty)");
    PerformMetaOperation(&handle, type, nullptr, eMetaOpFromString, &text);
    EXPECT_TRUE(handle.IsNull());
    text = "(empty)"; // without the blank it is a name, and no type claims it
    PerformMetaOperation(&handle, type, nullptr, eMetaOpFromString, &text);
    EXPECT_TRUE(mpCache->IsEmptyInfo(handle.GetHandleObjectInfo()));
    text = "Text.tst";
    PerformMetaOperation(&handle, type, nullptr, eMetaOpFromString, &text);
    EXPECT_STREQ(handle.GetObjectName().c_str(), "text.tst");

    MetaStateChecksumData checksum;
    checksum.mCrc = 7;
    PerformMetaOperation(&handle, type, nullptr, eMetaOpStateChecksum, &checksum);
    // The checksum goes on from the earlier value, 7, over the eight characters of the lower-cased
    // name. A null handle adds nothing and leaves the value as it was.
    EXPECT_EQ(checksum.mCrc, CRC32(7, "text.tst", 8));
    HandleBase none;
    PerformMetaOperation(&none, type, nullptr, eMetaOpStateChecksum, &checksum);
    EXPECT_EQ(checksum.mCrc, CRC32(7, "text.tst", 8));

    String name("unchanged");
    // A null handle has no name to give, so the caller's string is left alone and not emptied.
    PerformMetaOperation(&none, type, nullptr, eMetaOpGetObjectName, &name);
    EXPECT_STREQ(name.c_str(), "unchanged");
    PerformMetaOperation(&handle, type, nullptr, eMetaOpGetObjectName, &name);
    EXPECT_STREQ(name.c_str(), "text.tst");

    HandleBase other;
    MetaConvertFromData convert;
    convert.mpSource = &handle;
    convert.mpSourceDescription = type;
    PerformMetaOperation(&other, type, nullptr, eMetaOpConvertFrom, &convert);
    // Converting makes both handles share one record, which is also why they compare as equal
    // below.
    EXPECT_EQ(other.GetHandleObjectInfo(), handle.GetHandleObjectInfo());
    MetaEquivalenceData equal;
    equal.mpOther = &other;
    PerformMetaOperation(&handle, type, nullptr, eMetaOpEquivalence, &equal);
    EXPECT_TRUE(equal.mbEqual);
}

TEST_F(HandleTest, RecordDescriptionAndScriptReferences) {
    TypeDescription* type = GetTypeDescription<HandleObjectInfo>();
    for (const char* member : {"mObjectName", "mFlags", "mHandleCount", "mLockCount"})
        EXPECT_NE(type->GetMemberDescription(member), nullptr) << member;
    // Records can't be made through their type description; they come from Create or from the
    // cache.
    EXPECT_EQ(type->New(), nullptr);
    HandleObjectInfo* info = mpCache->GetObjectInfo("scripted.tst", nullptr);
    String text;
    PerformMetaOperation(info, type, nullptr, eMetaOpGetObjectName, &text);
    // The name operation puts "Cached Object: " in front, while the text operation gives the plain
    // name.
    EXPECT_STREQ(text.c_str(), "Cached Object: scripted.tst");
    PerformMetaOperation(info, type, nullptr, eMetaOpToString, &text);
    EXPECT_STREQ(text.c_str(), "scripted.tst");

    // A script reference also takes a handle count, so a record held only by scripts is not seen
    // as unused. The unlock brings the count back to the cache's own and raises the same signal as
    // a dropped handle.
    PerformMetaOperation(info, type, nullptr, eMetaOpScriptLock, nullptr);
    EXPECT_EQ(info->mScriptRefCount, 1);
    EXPECT_EQ(info->mHandleCount, 2);
    PerformMetaOperation(info, type, nullptr, eMetaOpScriptUnlock, nullptr);
    EXPECT_EQ(info->mHandleCount, 1);
    EXPECT_EQ(HandleObjectInfo::GetCacheOnlySignal(), 1);
}

// ToolProps through a stream: always written as "0"; the older 4-byte layout is still read.
TEST_F(HandleTest, ToolPropsWritesZeroAndReadsBothLayouts) {
    TypeDescription* type = GetTypeDescription<ToolProps>();
    ToolProps props;
    props.mbHasProps = true;
    FileMemory file;
    MetaStream writer;
    ASSERT_TRUE(writer.OpenFile(&file, MetaStream::eModeWrite));
    ASSERT_TRUE(writer.SetWriteMagic(kMetaMagicTextPlain));
    PerformMetaOperation(&props, type, nullptr, eMetaOpSerialize, &writer);
    // Writing also resets the member, so the object agrees with the "0" in the stream.
    EXPECT_FALSE(props.mbHasProps);
    ASSERT_EQ(writer.Close(), 1);
    std::vector<uint8_t> bytes(size_t(file.GetSize()));
    file.Seek(0, FileInterface::kSeekStart);
    file.Read(bytes.data(), int32_t(bytes.size()));
    EXPECT_EQ(bytes.back(), '0');

    struct Case {
        std::vector<uint8_t> mBody;
        bool mValue;
        uint32_t mConsumed;
    };
    // The first byte picks the layout: the characters '0' and '1' are the one-byte form, a zero
    // byte begins the older four-byte integer. The 'x' after it must stay unread, hence 4 consumed
    // bytes out of 5.
    const Case cases[] = {{{'0'}, false, 1}, {{'1', 0}, true, 1}, {{0, 0, 0, 0, 'x'}, false, 4}};
    for (const Case& c : cases) {
        std::vector<uint8_t> stream = bytes;
        // The flag is the last byte, so removing it leaves the header, to which each case adds its
        // own body.
        stream.pop_back();
        stream.insert(stream.end(), c.mBody.begin(), c.mBody.end());
        FileInterface_MemBuffer memory;
        memory.Init(stream.data(), int32_t(stream.size()), 0, false);
        MetaStream reader;
        ASSERT_TRUE(reader.OpenFile(&memory, MetaStream::eModeRead));
        // Taken after the header is read, so the difference below counts the body alone.
        const uint32_t start = reader.GetPosition();
        ToolProps read;
        PerformMetaOperation(&read, type, nullptr, eMetaOpSerialize, &reader);
        EXPECT_EQ(read.mbHasProps, c.mValue);
        if (!c.mValue) {
            EXPECT_EQ(reader.GetPosition() - start, c.mConsumed);
            EXPECT_FALSE(reader.HasError());
        }
    }
}

// The older layout's non-zero integer: the tool's property set that follows is read and dropped.
TEST_F(HandleTest, ToolPropsOfTheOlderLayoutConsumeTheFollowingSet) {
    PropertySet set;
    ASSERT_TRUE(set.SetKeyValue<int>(Symbol("Tool Key"), 12));
    FileMemory file;
    MetaStream writer;
    ASSERT_TRUE(writer.OpenFile(&file, MetaStream::eModeWrite));
    // Written as four raw bytes, not as the character '1', which is what selects the older layout.
    const uint32_t one = 1;
    writer.WriteBytes(&one, 4);
    PerformMetaOperation(&set, GetTypeDescription<PropertySet>(), nullptr, eMetaOpSerialize, &writer);
    // Comes directly after the property set. It can be read back as 'Z' only if the reader
    // consumed exactly the integer and the set, with no byte too many or too few.
    const char marker = 'Z';
    writer.WriteBytes(&marker, 1);
    ASSERT_EQ(writer.Close(), 1);
    std::vector<uint8_t> bytes(size_t(file.GetSize()));
    file.Seek(0, FileInterface::kSeekStart);
    file.Read(bytes.data(), int32_t(bytes.size()));

    FileInterface_MemBuffer memory;
    memory.Init(bytes.data(), int32_t(bytes.size()), 0, false);
    MetaStream reader;
    ASSERT_TRUE(reader.OpenFile(&memory, MetaStream::eModeRead));
    ToolProps props;
    PerformMetaOperation(&props, GetTypeDescription<ToolProps>(), nullptr, eMetaOpSerialize, &reader);
    EXPECT_TRUE(props.mbHasProps);
    char after = 0;
    reader.ReadBytes(&after, 1);
    EXPECT_EQ(after, 'Z');
    EXPECT_FALSE(reader.HasError());
}

} // namespace
