// The object cache: lookups by name, membership, iteration, unloading and flushing.
#include "CacheTestUtil.h"

#include "core/Set.h"
#include "meta/resource/HandleLock.h"

namespace {

// Adds nothing to CacheFixture. The tests run against the mpCache that the fixture provides and
// read logged lines back through mConsole.
class ObjectCacheTest : public CacheFixture {};

// GetObjectInfo adds a record when it finds none, while FindObjectInfo and Exists only look. Two
// calls with spellings that differ in case must therefore leave a count of 1, under the lower-case
// name.
TEST_F(ObjectCacheTest, NamesDifferingInCaseGiveOneRecord) {
    HandleObjectInfo* upper = mpCache->GetObjectInfo("Scene/Door.TST", nullptr);
    HandleObjectInfo* lower = mpCache->GetObjectInfo("scene/door.tst", nullptr);
    ASSERT_FALSE(mpCache->IsEmptyInfo(upper));
    EXPECT_EQ(upper, lower);
    EXPECT_STREQ(upper->mObjectName.c_str(), "scene/door.tst");
    EXPECT_EQ(upper->mpTypeDescription, TestType());
    // The test holds plain pointers and no Handle, so the single count is the cache's own
    // reference.
    EXPECT_EQ(upper->mHandleCount, 1);
    EXPECT_TRUE(upper->HasFlag(HandleObjectInfo::eCacheResource | HandleObjectInfo::eReloadOnAccess));
    // The bucket is the top byte of the 32-bit CRC, taken over the lower-case name, so the
    // spelling used by the caller has no influence on it.
    EXPECT_EQ(upper->GetBucket(), String("scene/door.tst").Crc32(true) >> 24);
    EXPECT_EQ(mpCache->FindObjectInfo("SCENE/DOOR.tst"), upper);
    EXPECT_TRUE(mpCache->Exists("Scene/door.TST"));
    EXPECT_EQ(mpCache->GetCount(), 1);
}

TEST_F(ObjectCacheTest, LookupsThatFindNothingGiveTheSharedEmptyRecord) {
    // Cached first as TestType, so that the second case below asks for an existing name with the
    // wrong type. It is also the one record that the count of 1 refers to.
    HandleObjectInfo* cached = mpCache->GetObjectInfo("kept.tst", nullptr);
    HandleObjectInfo* empty = mpCache->GetEmptyInfo();
    EXPECT_TRUE(empty->mObjectName.empty());
    EXPECT_EQ(empty->mpTypeDescription, nullptr);
    EXPECT_TRUE(empty->HasFlag(HandleObjectInfo::eNonPurgable));
    EXPECT_TRUE(empty->HasFlag(HandleObjectInfo::eLoadFailed));

    struct Case {
        const char* mName;
        TypeDescription* mType;
    };
    const Case cases[] = {
        {"", TestType()},                        // empty name
        {"kept.tst", GetTypeDescription<int>()}, // cached with another type
        {"noextension", nullptr},                // no type and no extension
        {"unknown.zzq", nullptr},                // an extension no type claims
    };
    // Pointers are compared, not contents: each refused lookup must hand back the very same
    // record. Refusals are also silent and add nothing, which the count and the console check
    // after the loop.
    for (const Case& c : cases)
        EXPECT_EQ(mpCache->GetObjectInfo(c.mName, c.mType), empty) << c.mName;
    EXPECT_EQ(mpCache->FindObjectInfo("absent.tst"), nullptr) << "an absent name has no record, not the empty one";
    EXPECT_EQ(mpCache->GetCount(), 1);
    EXPECT_EQ(cached->mpTypeDescription, TestType());
    EXPECT_TRUE(mConsole.Empty());
    // A handle may be made from the empty record. It just yields a null object, so the result of a
    // refused lookup can go straight into a handle.
    Handle<TestResource> handle(empty);
    EXPECT_EQ(handle.Get(), nullptr);

    // A name without extension is fine when the type is given.
    EXPECT_FALSE(mpCache->IsEmptyInfo(mpCache->GetObjectInfo("typed", TestType())));
}

TEST_F(ObjectCacheTest, AddingANameTwiceKeepsTheFirstRecord) {
    HandleObjectInfo* first = AddLoaded("twice.tst", 0, 1);
    EXPECT_TRUE(first->HasFlag(HandleObjectInfo::eLoaded));
    // The link runs both ways: the record points at its object and the object back at its record.
    EXPECT_EQ(static_cast<TestResource*>(first->mpObject)->mpInfo, first);
    TestResource* second = TestResource::Make(0);
    // The refusal is signalled by the empty record and one cache warning. The cache does not take
    // the second object over, so the test still owns it and deletes it at the end.
    EXPECT_TRUE(mpCache->IsEmptyInfo(mpCache->AddObject("TWICE.tst", second, TestType())));
    EXPECT_EQ(mpCache->FindObjectInfo("twice.tst"), first);
    EXPECT_EQ(CountLines(mConsole, kConsoleLevelWarning, kConsoleCategoryCache), 1);
    delete second;
}

TEST_F(ObjectCacheTest, RenameRemoveAndFindByObject) {
    HandleObjectInfo* info = AddLoaded("old.tst", 0, 1);
    void* object = info->mpObject;
    EXPECT_EQ(mpCache->FindObjectInfoByObject(object), info);
    // Renaming keeps the record where it is, so pointers and handles to it stay good. Only its
    // name and the bucket derived from that name change, and both names may be given in any case.
    mpCache->RenameObject("OLD.tst", "New.TST");
    EXPECT_EQ(mpCache->FindObjectInfo("old.tst"), nullptr);
    EXPECT_EQ(mpCache->FindObjectInfo("new.tst"), info);
    EXPECT_EQ(info->GetBucket(), String("new.tst").Crc32(true) >> 24);

    Handle<TestResource> handle(info);
    // RemoveHandle clears the handle it is given as well as dropping the cache's reference, which
    // is why the record's count ends at 0 and not 1.
    mpCache->RemoveHandle(handle);
    EXPECT_TRUE(handle.IsNull());
    EXPECT_EQ(mpCache->FindObjectInfo("new.tst"), nullptr);
    // A search by object answers a miss with the empty record, whereas a search by name answers
    // nullptr. Callers have to test for the right one.
    EXPECT_TRUE(mpCache->IsEmptyInfo(mpCache->FindObjectInfoByObject(object)));
    EXPECT_EQ(mpCache->GetCount(), 0);
    EXPECT_EQ(info->mHandleCount, 0);
    EXPECT_EQ(info->mpObject, nullptr); // unloaded on the way out
    // Removal takes the record out of the cache but does not free it: it stays on the global list
    // until DeleteUnreferenced. The reads of info above rely on that, and info must not be used
    // after the next line.
    const int32_t records = HandleObjectInfo::GetList().GetCount();
    EXPECT_GE(HandleObjectInfo::DeleteUnreferenced(), 1);
    EXPECT_EQ(HandleObjectInfo::GetList().GetCount(), records - 1);
}

// A remembered search answers what a fresh one answers through every change of membership. Records
// are told apart by their objects' values, never by where they sit.
TEST_F(ObjectCacheTest, RememberedSearchFollowsEveryMembershipChange) {
    // The memo is made before any such record exists and with another spelling, so it starts by
    // remembering a miss. It is given no cache, only the name.
    ObjectCacheNameMemo memo(String("Memo/Set.TST"));
    // Gives -1 for no record or no object. The objects made below carry the values 1 to 4, so -1
    // cannot be mistaken for one of them.
    auto valueOf = [](HandleObjectInfo* info) {
        return info && info->mpObject ? static_cast<TestResource*>(info->mpObject)->mValue : -1;
    };
    // Compares the memo with a direct search after each step, then asks the memo a second time,
    // when nothing has changed since its last answer.
    auto same = [&](const char* step) {
        HandleObjectInfo* fresh = mpCache->FindObjectInfo(String("memo/set.tst"));
        HandleObjectInfo* remembered = memo.Find();
        EXPECT_EQ(remembered == nullptr, fresh == nullptr) << step;
        EXPECT_EQ(valueOf(remembered), valueOf(fresh)) << step;
        if (remembered && fresh) {
            EXPECT_EQ(remembered->mObjectName, fresh->mObjectName) << step;
        }
        EXPECT_EQ(memo.Find(), remembered) << step << ": asked again";
    };
    same("never cached");
    mpCache->AddObject(String("memo/set.tst"), TestResource::Make(0, 1), TestType());
    same("added");
    EXPECT_EQ(valueOf(memo.Find()), 1);
    mpCache->AddObject(String("memo/other.tst"), TestResource::Make(0, 2), TestType());
    same("another name added");
    mpCache->RenameObject(String("memo/set.tst"), String("memo/moved.tst"));
    same("renamed away");
    EXPECT_EQ(memo.Find(), nullptr);
    // The first record still exists as "memo/moved.tst" with value 1. Getting 2 here shows that
    // the memo follows the name and not the record it found earlier.
    mpCache->RenameObject(String("memo/other.tst"), String("memo/set.tst"));
    same("another renamed to the name");
    EXPECT_EQ(valueOf(memo.Find()), 2);
    Handle<TestResource> held(memo.Find());
    // Removing and then freeing the record leaves nothing behind the pointer the memo last
    // returned. The record added next may even get the same address, so only its value, 3, tells
    // it from the old one.
    mpCache->RemoveHandle(held);
    HandleObjectInfo::DeleteUnreferenced();
    same("removed and freed");
    mpCache->AddObject(String("memo/set.tst"), TestResource::Make(0, 3), TestType());
    same("added again");
    EXPECT_EQ(valueOf(memo.Find()), 3);

    // A new cache holds nothing of the old one's.
    delete mpCache;
    mpCache = new ObjectCache();
    same("new cache");
    EXPECT_EQ(memo.Find(), nullptr);
    mpCache->AddObject(String("memo/set.tst"), TestResource::Make(0, 4), TestType());
    same("added to the new cache");
    EXPECT_EQ(valueOf(memo.Find()), 4);

    // The typed form answers what GetObjectInfo answers, adding the record on a miss.
    ObjectCacheNameMemo typed(String("memo/typed.tst"));
    HandleObjectInfo* made = typed.GetObjectInfo(TestType());
    ASSERT_FALSE(mpCache->IsEmptyInfo(made));
    EXPECT_EQ(mpCache->FindObjectInfo(String("memo/typed.tst")), made);
    EXPECT_EQ(typed.GetObjectInfo(TestType()), made);
    // The name is remembered with a TestType record by now, yet the type must still be checked on
    // each call, just as GetObjectInfo does.
    EXPECT_TRUE(mpCache->IsEmptyInfo(typed.GetObjectInfo(GetTypeDescription<int>()))) << "another type";
}

TEST_F(ObjectCacheTest, NamesAndIteration) {
    for (const char* name : {"a1.tst", "a2.tst", "b1.tst", "broken.tst"})
        mpCache->GetObjectInfo(name, nullptr);
    mpCache->FindObjectInfo("broken.tst")->mFlags |= HandleObjectInfo::eLoadFailed;

    Set<String> names;
    String pattern("A*.TST");
    // The pattern matches without regard to case: "A*.TST" takes a1.tst and a2.tst out of the four
    // names.
    mpCache->GetObjectNames(names, &pattern);
    EXPECT_EQ(names.size(), 2u);
    EXPECT_TRUE(names.Contains("a1.tst"));
    // A null pattern takes all names, that of the failed record included. The set still holds two
    // names from the call before, and must end at 4 without duplicates.
    mpCache->GetObjectNames(names, nullptr);
    EXPECT_EQ(names.size(), 4u);

    // Every record once; the first handed out has not failed.
    std::set<std::string> seen;
    // GetNextObjectInfo takes no cursor, so the position of the walk is kept on the cache's side.
    // The empty record marks the end, not nullptr.
    HandleObjectInfo* info = mpCache->GetFirstObjectInfo();
    EXPECT_FALSE(info->HasFlag(HandleObjectInfo::eLoadFailed));
    for (; !mpCache->IsEmptyInfo(info); info = mpCache->GetNextObjectInfo())
        EXPECT_TRUE(seen.insert(info->mObjectName.c_str()).second);
    // Three is a lower bound on purpose: only the first record is promised not to have failed, so
    // the test accepts a walk with or without broken.tst.
    EXPECT_GE(seen.size(), 3u);
    EXPECT_TRUE(mpCache->IsEmptyInfo(mpCache->GetNextObjectInfo()));
}

TEST_F(ObjectCacheTest, UnloadRefusesProtectedRecordsAndReloadsOnAccess) {
    WriteResource("u.tst", 5);
    Handle<TestResource> handle("u.tst");
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    EXPECT_FALSE(info->UnloadObject()); // nothing loaded
    ASSERT_NE(handle.Get(), nullptr);

    // mProtect puts the record into one state that forbids unloading and mRelease takes it out
    // again. The lambdas capture nothing, so they convert to plain function pointers.
    struct Case {
        const char* mWhat;
        void (*mProtect)(HandleObjectInfo*);
        void (*mRelease)(HandleObjectInfo*);
    };
    const Case cases[] = {
        {"locked", [](HandleObjectInfo* i) { i->ModifyLockCount(1); },
         [](HandleObjectInfo* i) { i->ModifyLockCount(-1); }},
        {"non-purgeable", [](HandleObjectInfo* i) { i->SetNonPurgable(true); },
         [](HandleObjectInfo* i) { i->SetNonPurgable(false); }},
        {"loading", [](HandleObjectInfo* i) { i->mFlags |= HandleObjectInfo::eLoading; },
         [](HandleObjectInfo* i) { i->mFlags &= ~HandleObjectInfo::eLoading; }},
        {"protected", [](HandleObjectInfo* i) { i->mProtectGeneration = ObjectCache::GetGeneration(); },
         [](HandleObjectInfo*) { ObjectCache::AdvanceGeneration(); }},
    };
    // Each state alone must stop all three ways to unload: the record itself, the handle and the
    // pass over the cache. It is released before the next case, or that one could pass because of
    // the earlier protection. A stamped record is released by advancing the generation, since the
    // stamp counts only while it equals the current one.
    for (const Case& c : cases) {
        c.mProtect(info);
        EXPECT_FALSE(info->UnloadObject()) << c.mWhat;
        EXPECT_FALSE(mpCache->UnloadHandle(handle)) << c.mWhat;
        EXPECT_EQ(mpCache->UnloadAllPass(), 0) << c.mWhat;
        EXPECT_NE(info->mpObject, nullptr) << c.mWhat;
        c.mRelease(info);
    }

    // A frame number of 30 makes the stamp of the unload recognisable, and clearing the console
    // leaves only the unload's own notice to count.
    gTestFrame = 30;
    mConsole.Clear();
    EXPECT_TRUE(info->UnloadObject());
    EXPECT_EQ(info->mpObject, nullptr);
    EXPECT_TRUE(info->HasFlag(HandleObjectInfo::eUnloadedByCache));
    EXPECT_TRUE(info->HasFlag(HandleObjectInfo::eReloadOnAccess));
    EXPECT_FALSE(info->HasFlag(HandleObjectInfo::eLoaded));
    EXPECT_EQ(info->mLastUsedFrame, 30);
    EXPECT_EQ(CountLines(mConsole, kConsoleLevelNotice, kConsoleCategoryCache), 1);
    EXPECT_TRUE(mConsole.Contains("u.tst"));
    ASSERT_NE(handle.Get(), nullptr);
    EXPECT_EQ(handle->mValue, 5);
    // One load for the first Get and one for the Get after the unload. A higher number would mean
    // that a refused unload had dropped the object after all.
    EXPECT_EQ(gTestStats.mLoads, 2);
}

TEST_F(ObjectCacheTest, ProtectingDereferenceStampsTheGeneration) {
    HandleObjectInfo* info = AddLoaded("texture.tst", 0, 1);
    Handle<TestResource> handle(info);
    ASSERT_NE(handle.GetProtected(), nullptr);
    EXPECT_EQ(info->mProtectGeneration, ObjectCache::GetGeneration());
    EXPECT_FALSE(info->UnloadObject());
    ObjectCache::AdvanceGeneration();
    // The stamp is left as it was; it merely no longer equals the current generation, and that is
    // enough to permit the unload.
    EXPECT_TRUE(info->UnloadObject());
}

TEST_F(ObjectCacheTest, FlushAllUnloadsHeldRecordsAndRemovesTheRest) {
    HandleObjectInfo* held = AddLoaded("held.tst", 0, 1);
    HandleObjectInfo* alone = AddLoaded("alone.tst", 0, 1);
    HandleObjectInfo* kept = AddLoaded("kept.tst", 0, 1);
    kept->SetNonPurgable(true);
    // This record never gets an object, so its removal lowers the record count but not the number
    // of live objects.
    HandleObjectInfo* unloadedAlone = mpCache->GetObjectInfo("never.tst", nullptr);
    Handle<TestResource> hold(held);
    {
        Handle<TestResource> touch(unloadedAlone); // its release raises the cache-only signal
    }
    const int32_t live = gTestStats.mLive;
    EXPECT_EQ(mpCache->FlushAll(), 1); // "never.tst" by the cache-only pass
    // The two objects gone are those of held.tst and alone.tst. kept.tst is non-purgeable and
    // never.tst had none.
    EXPECT_EQ(gTestStats.mLive, live - 2);
    EXPECT_EQ(held->mpObject, nullptr);
    EXPECT_EQ(mpCache->FindObjectInfo("held.tst"), held);
    EXPECT_EQ(mpCache->FindObjectInfo("alone.tst"), nullptr);
    EXPECT_EQ(mpCache->FindObjectInfo("never.tst"), nullptr);
    EXPECT_NE(kept->mpObject, nullptr);
    // held.tst stays because a handle refers to it, though without its object, and kept.tst stays
    // because of its flag.
    EXPECT_EQ(mpCache->GetCount(), 2);
    (void)alone;
}

TEST_F(ObjectCacheTest, FlushAllEndsWhileARecordMarkedForReloadHoldsItsObject) {
    HandleObjectInfo* marked = AddLoaded("marked.tst", 0, 1);
    Handle<TestResource> hold(marked);
    // The mark makes the flush leave the object of a held record alone. A flush that repeated
    // until no object was left would never finish here, so returning at all is part of what is
    // tested.
    marked->MarkForReload();
    EXPECT_EQ(mpCache->FlushAll(), 0);
    EXPECT_NE(marked->mpObject, nullptr);

    // Held only by the cache, the record leaves with its object (nobody would own it otherwise).
    const int32_t live = gTestStats.mLive;
    hold.Clear();
    mpCache->FlushAll();
    EXPECT_EQ(mpCache->FindObjectInfo("marked.tst"), nullptr);
    EXPECT_EQ(gTestStats.mLive, live - 1);
}

TEST_F(ObjectCacheTest, UnloadAllOfTypeAndNonPurgableClearing) {
    HandleObjectInfo* other = mpCache->AddObject("number.int", new int(4), GetTypeDescription<int>());
    HandleObjectInfo* mine = AddLoaded("mine.tst", 0, 1);
    // The handles keep both records in use, so the type decides which object goes: 1 unloaded, the
    // int untouched.
    Handle<TestResource> a(mine);
    HandleBase b(other);
    EXPECT_EQ(mpCache->UnloadAllOfType(TestType()), 1);
    EXPECT_EQ(mine->mpObject, nullptr);
    EXPECT_NE(other->mpObject, nullptr);

    other->SetNonPurgable(true);
    // Clearing the flags must also advance the generation, which ends the protection of records
    // stamped by a protecting dereference.
    const int32_t generation = ObjectCache::GetGeneration();
    mpCache->ClearNonPurgableFlags();
    EXPECT_NE(ObjectCache::GetGeneration(), generation);
    EXPECT_FALSE(other->HasFlag(HandleObjectInfo::eNonPurgable));
}

TEST_F(ObjectCacheTest, TheFilesLayerUnloadsResourcesOfAFolderThatGoes) {
    HandleObjectInfo* info = AddLoaded("mounted.tst", 0, 1);
    Handle<TestResource> hold(info);
    // The name is matched in any case, and a handle on the record does not stop the unload.
    mpCache->UnloadUnprotected("Mounted.TST");
    EXPECT_EQ(info->mpObject, nullptr);
    mpCache->UnloadUnprotected("not-cached.tst"); // nothing to do
}

TEST_F(ObjectCacheTest, TheLowMemoryWarningFlushesTheCache) {
    HandleObjectInfo* held = AddLoaded("warned.tst", kMB, 1);
    Handle<TestResource> hold(held);
    AddLoaded("dropped.tst", kMB, 1);
    // The handler is static and gets no cache, yet it must reach the current one and act as a
    // flush: the held record loses its object, the other leaves the cache.
    ObjectCache::OnLowMemoryWarning();
    EXPECT_EQ(held->mpObject, nullptr);
    EXPECT_EQ(mpCache->FindObjectInfo("dropped.tst"), nullptr);
    // Heap use back at 0 shows that the memory of both objects was returned, the held one's too.
    EXPECT_EQ(gTestHeapInUse, 0u);
}

} // namespace
