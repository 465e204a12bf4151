// Loading on demand: the first dereference loads through the type's eMetaOpLoad, failures are
// remembered, the progress tick and the loading callback, and saving back in one step.
#include "CacheTestUtil.h"

#include "core/Callbacks/FunctionImpl.h"
#include "core/FileInterface.h"
#include "meta/resource/HandleLock.h"

#include <csignal>
#include <sys/resource.h>

namespace {

// Adds nothing to CacheFixture and only gives these tests a suite name of their own.
class ResourceLoadTest : public CacheFixture {};

// Three spellings meet here: the file is "Thing.tst", the handle asks for "THING.TST" and the
// record is named "thing.tst". The second handle must find that same record, so its Get returns
// the first object and the load count stays at 1.
TEST_F(ResourceLoadTest, FirstDereferenceLoadsOnce) {
    WriteResource("Thing.tst", 42);
    gTestFrame = 7;
    Handle<TestResource> handle("THING.TST");
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    EXPECT_STREQ(info->mObjectName.c_str(), "thing.tst");
    EXPECT_EQ(gTestStats.mLoads, 0); // making the handle loads nothing
    ASSERT_NE(handle.Get(), nullptr);
    EXPECT_EQ(handle->mValue, 42);
    EXPECT_EQ(handle->mpInfo, info);
    EXPECT_TRUE(info->HasFlag(HandleObjectInfo::eLoaded));
    EXPECT_TRUE(info->HasFlag(HandleObjectInfo::eExists));
    EXPECT_FALSE(info->HasFlag(HandleObjectInfo::eReloadOnAccess | HandleObjectInfo::eLoading));
    // A read of only four bytes still counts as 1 KB, so small resources do not appear to cost
    // nothing.
    EXPECT_EQ(info->mMemoryKB, 1); // four bytes read
    EXPECT_EQ(info->mLastUsedFrame, 7);
    EXPECT_EQ(CountLines(mConsole, kConsoleLevelNotice, kConsoleCategoryCache), 1);
    // The frame moves from 7 to 9 so that the last check can tell a fresh use stamp from the one
    // the load left. A Get on an object already in memory must update the stamp too.
    gTestFrame = 9;
    Handle<TestResource> again("thing.tst");
    EXPECT_EQ(again.Get(), handle.Get());
    EXPECT_EQ(gTestStats.mLoads, 1);
    EXPECT_EQ(info->mLastUsedFrame, 9);
}

TEST_F(ResourceLoadTest, MissingNameFailsOnceUntilMarkedForReload) {
    Handle<TestResource> handle("missing.tst");
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    // Emptied here so that the single warning counted below can only come from the failed load.
    mConsole.Clear();
    EXPECT_EQ(handle.Get(), nullptr);
    EXPECT_TRUE(info->HasFlag(HandleObjectInfo::eLoadFailed));
    EXPECT_EQ(CountLines(mConsole, kConsoleLevelWarning, kConsoleCategoryCache), 1);
    EXPECT_TRUE(mConsole.Contains("missing.tst"));
    // The counter includes attempts that fail, which is why 1 is expected although no object came
    // back.
    EXPECT_EQ(gTestStats.mLoads, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(handle.Get(), nullptr);
    EXPECT_EQ(gTestStats.mLoads, 1); // no new file lookup

    // The file exists from here on, but the remembered failure still decides the answer. Only
    // MarkForReload lets the next Get try again, which brings the load count to 2.
    WriteResource("missing.tst", 3);
    EXPECT_EQ(handle.Get(), nullptr);
    EXPECT_EQ(gTestStats.mLoads, 1);
    info->MarkForReload();
    ASSERT_NE(handle.Get(), nullptr);
    EXPECT_EQ(handle->mValue, 3);
    EXPECT_EQ(gTestStats.mLoads, 2);

    // Revert reads the file again at once.
    WriteResource("missing.tst", 4);
    EXPECT_TRUE(info->Revert());
    EXPECT_EQ(gTestStats.mLoads, 3);
    EXPECT_EQ(handle->mValue, 4);
}

TEST_F(ResourceLoadTest, NameOverrideKeepsTheRecordsName) {
    WriteResource("other.tst", 11);
    Handle<TestResource> handle("mine.tst");
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    // The argument picks the file to read, while the record stays "mine.tst". The load operation
    // therefore sees "other.tst", the set-name operation sees "mine.tst", and no record appears
    // under the name of the file.
    ASSERT_TRUE(info->LoadObject("other.tst"));
    EXPECT_EQ(gTestStats.mLoadNames, std::vector<std::string>{"other.tst"});
    EXPECT_EQ(gTestStats.mSetNames, std::vector<std::string>{"mine.tst"});
    EXPECT_STREQ(info->mObjectName.c_str(), "mine.tst");
    EXPECT_EQ(handle->mValue, 11);
    EXPECT_EQ(mpCache->FindObjectInfo("other.tst"), nullptr);

    // A plain load passes no name to eMetaOpSetObjectName.
    WriteResource("plain.tst", 1);
    Handle<TestResource> plain("plain.tst");
    ASSERT_NE(plain.Get(), nullptr);
    // Still the one entry from the override load above; the plain load added none.
    EXPECT_EQ(gTestStats.mSetNames.size(), 1u);
}

TEST_F(ResourceLoadTest, DereferenceInsideItsOwnLoadAnswersNull) {
    WriteResource("self.tst", 1);
    Handle<TestResource> handle("self.tst");
    // Makes the test type dereference this same handle while its load is running. The inner Get
    // has to answer null instead of starting a second load, so the count ends at 1 and the outer
    // Get still succeeds.
    gTestStats.mpDereferenceDuringLoad = &handle;
    ASSERT_NE(handle.Get(), nullptr);
    EXPECT_EQ(gTestStats.mDereferencedDuringLoad, nullptr);
    EXPECT_EQ(gTestStats.mLoads, 1);
}

TEST_F(ResourceLoadTest, RecordsOutsideTheCacheAreNeverLoadedByName) {
    // Created directly instead of through the cache. Neither the reload mark nor an explicit
    // LoadObject reads a file for such a record.
    HandleObjectInfo* info = HandleObjectInfo::Create("outside.tst", TestType(), nullptr);
    Handle<TestResource> handle(info);
    info->MarkForReload();
    // True here does not mean that an object is present: the Get that follows still answers null.
    EXPECT_TRUE(info->LoadObject(String()));
    EXPECT_EQ(handle.Get(), nullptr);
    EXPECT_EQ(gTestStats.mLoads, 0);
}

TEST_F(ResourceLoadTest, FailedLoadsDestroyWhatTheyHandBack) {
    // Baseline of live test objects. Each failed load below must bring the count back to this
    // number, or the half-made object has leaked.
    const int32_t live = gTestStats.mLive;
    // The type's load now reports failure and still hands an object back, which the caller has to
    // destroy.
    gTestStats.mbHandBackFailedObject = true;
    Handle<TestResource> handle("broken.tst");
    EXPECT_EQ(handle.Get(), nullptr);
    EXPECT_EQ(gTestStats.mLive, live);
    EXPECT_TRUE(handle.GetHandleObjectInfo()->HasFlag(HandleObjectInfo::eLoadFailed));

    // A stream that runs out in the middle of the object ends with the error flag.
    gTestStats.mbHandBackFailedObject = false;
    WriteResource("short.tst", 77);
    const std::string whole = mTree.ReadFile("short.tst");
    // Drops the last two bytes, so the file is found and opened but reading the object fails.
    mTree.WriteFile("short.tst", whole.substr(0, whole.size() - 2));
    Handle<TestResource> shortened("short.tst");
    EXPECT_EQ(shortened.Get(), nullptr);
    EXPECT_TRUE(shortened.GetHandleObjectInfo()->HasFlag(HandleObjectInfo::eLoadFailed));
    EXPECT_EQ(gTestStats.mLive, live);
}

// Both answers come without loading anything, as the final count of 0 shows. A missing file leaves
// the same eLoadFailed flag on the record as a failed load does.
TEST_F(ResourceLoadTest, CheckExistsAsksTheType) {
    WriteResource("here.tst", 1);
    Handle<TestResource> here("here.tst");
    Handle<TestResource> gone("gone.tst");
    EXPECT_TRUE(here.GetHandleObjectInfo()->CheckExists());
    EXPECT_TRUE(here.GetHandleObjectInfo()->HasFlag(HandleObjectInfo::eExists));
    EXPECT_FALSE(gone.GetHandleObjectInfo()->CheckExists());
    EXPECT_TRUE(gone.GetHandleObjectInfo()->HasFlag(HandleObjectInfo::eLoadFailed));
    EXPECT_EQ(gTestStats.mLoads, 0);
}

TEST_F(ResourceLoadTest, LoadDependentResourcesLoadsUnderALock) {
    WriteResource("dep.tst", 1);
    Handle<TestResource> handle("dep.tst");
    // The operation runs on the handle itself, so it needs the description of HandleBase and not
    // that of the resource type.
    TypeDescription* type = GetTypeDescription<HandleBase>();
    EXPECT_EQ(PerformMetaOperation(&handle, type, nullptr, eMetaOpLoadDependentResources, nullptr), eOpDone);
    // One lock and one unlock, with the record's count back at 0: the lock lasts only as long as
    // the operation.
    EXPECT_EQ(gTestStats.mLocks, 1);
    EXPECT_EQ(gTestStats.mUnlocks, 1);
    EXPECT_EQ(handle.GetHandleObjectInfo()->mLockCount, 0);
    // Two ways to fail: a record whose file is missing, and a handle that was never given a name.
    Handle<TestResource> missing("nodep.tst"), none;
    EXPECT_EQ(PerformMetaOperation(&missing, type, nullptr, eMetaOpLoadDependentResources, nullptr), eOpFailed);
    EXPECT_EQ(PerformMetaOperation(&none, type, nullptr, eMetaOpLoadDependentResources, nullptr), eOpFailed);
}

// --- Save ---

TEST_F(ResourceLoadTest, SaveReplacesTheFileAndReadsBackEqual) {
    WriteResource("Saved.tst", 1);
    Handle<TestResource> handle("saved.tst");
    ASSERT_NE(handle.Get(), nullptr);
    handle->mValue = 99;
    ASSERT_TRUE(handle.Save());
    EXPECT_EQ(mTree.List(), std::vector<std::string>{"Saved.tst"}); // the file's own spelling, no leftovers
    // Reads the file again, so the 99 checked next comes from disk and not from the value set in
    // memory.
    handle.GetHandleObjectInfo()->Revert();
    EXPECT_EQ(handle->mValue, 99);
}

TEST_F(ResourceLoadTest, SaveFailuresKeepTheOldFileWhole) {
    WriteResource("keep.tst", 1);
    const std::string before = mTree.ReadFile("keep.tst");
    Handle<TestResource> handle("keep.tst");
    ASSERT_NE(handle.Get(), nullptr);
    handle->mValue = 2;

    // The file system refuses to grow any file past 8 bytes: the write fails part-way.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Growing a file past the limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write returns an error that Save can report.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be set
    // again without special rights.
    tiny.rlim_cur = 8;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    mConsole.Clear();
    const bool saved = handle.Save();
    // Both settings apply to the whole process, so they are put back before any check runs. The
    // result of Save waits in a local until then.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(saved);
    EXPECT_EQ(mTree.ReadFile("keep.tst"), before);
    EXPECT_EQ(mTree.List(), std::vector<std::string>{"keep.tst"});
    ASSERT_FALSE(mConsole.Empty());
    EXPECT_EQ(mConsole.Last().mLevel, kConsoleLevelError);
    EXPECT_EQ(mConsole.Last().Category(), kConsoleCategoryFileSystem);

    // Nothing loaded, or a name no folder holds: false with the same kind of line.
    Handle<TestResource> nowhere("nowhere.tst");
    mConsole.Clear();
    EXPECT_FALSE(nowhere.Save());
    EXPECT_TRUE(mConsole.Contains("Save \"nowhere.tst\""));
    EXPECT_EQ(mConsole.Last().Category(), kConsoleCategoryFileSystem);
    // This record does have an object, so Save fails only because no folder holds a file of that
    // name.
    HandleObjectInfo* unnamed = mpCache->AddObject("unfiled.tst", TestResource::Make(0), TestType());
    mConsole.Clear();
    EXPECT_FALSE(unnamed->Save());
    EXPECT_TRUE(mConsole.Contains("Save \"unfiled.tst\": no folder holds it"));
    EXPECT_EQ(mConsole.Last().Category(), kConsoleCategoryFileSystem);
}

bool gSavePrefsCalled = false;
HandleBase gPrefs;
HandleBase* TestPreferences() { return &gPrefs; }
bool TestSavePrefs(int32_t mode) {
    // Set only for mode 1, so the flag also proves which mode Save passes on.
    gSavePrefsCalled = mode == 1;
    return false;
}

TEST_F(ResourceLoadTest, ThePreferencesRecordSavesThroughTheEngine) {
    WriteResource("prefs.tst", 1);
    gPrefs.SetObject("prefs.tst", nullptr);
    gPrefs.GetHandleObjectInfo()->SetNonPurgable(true);
    const std::string before = mTree.ReadFile("prefs.tst");
    ASSERT_NE(gPrefs.GetHandleObjectPointer(), nullptr);
    mEngine.mpPreferences = &TestPreferences;
    EXPECT_FALSE(gPrefs.Save()); // the default preference save answers false
    mEngine.mpSavePrefs = &TestSavePrefs;
    EXPECT_FALSE(gPrefs.Save());
    EXPECT_TRUE(gSavePrefsCalled);
    EXPECT_EQ(mTree.ReadFile("prefs.tst"), before);
    // The handle is a global and outlives the fixture, so it must let go of the record before the
    // test ends.
    gPrefs.Clear();
}

// --- Loading progress ---

int32_t gProgressCalls = 0;
// A value other than 0 adds 100, so the small exact counts expected below also prove that the
// callback was given 0.
void CountProgress(int32_t value) { gProgressCalls += value == 0 ? 1 : 100; }

int32_t gScriptRuns = 0;
// Starts out true, so false after a run means that RunScript itself saw the threaded setting
// switched off.
bool gThreadedDuringRun = true;
bool gThreaded = true;
void RunScript(const String&) {
    ++gScriptRuns;
    gThreadedDuringRun = gThreaded;
}
bool ScriptExists() { return true; }
bool GetThreaded() { return gThreaded; }
void SetThreaded(bool threaded) { gThreaded = threaded; }

class LoadingProgressTest : public CacheFixture {
protected:
    void SetUp() override {
        CacheFixture::SetUp();
        FrameClock::ResetForTests();
        gProgressCalls = 0;
        gScriptRuns = 0;
        gThreaded = true;
        mpCache->GetProgressCallbacks().Add(new FunctionImpl(&CountProgress));
        mScript.mpExecuteString = &RunScript;
        mScript.mpStateExists = &ScriptExists;
        mScript.mpGetCallsAsThreads = &GetThreaded;
        mScript.mpSetCallsAsThreads = &SetThreaded;
    }

    // A tick `seconds` after the previous one, in a new frame or the same.
    void Tick(double seconds, bool newFrame, bool force = false) {
        // The test clock counts nanoseconds: 0.4 s adds 400,000,000. Time moves first, then the
        // frame, so the update sees both changes.
        gTestTicks += uint64_t(seconds * 1e9);
        if (newFrame)
            FrameClock::Advance();
        mpCache->UpdateLoadingProgress(force);
    }
};

TEST_F(LoadingProgressTest, ProgressStartsAfterThreeSecondsOfLoading) {
    Tick(0.0, false);
    for (int i = 0; i < 7; ++i)
        Tick(0.4, true); // 2.8 s of ticks less than 0.5 s apart
    EXPECT_EQ(gProgressCalls, 0);
    // The eighth step brings the total to 3.2 s, past the three-second wait.
    Tick(0.4, true);
    EXPECT_EQ(gProgressCalls, 1);

    // A pause of more than 0.5 s followed by a tick in a new frame starts a new 3-s wait.
    Tick(0.6, true);
    EXPECT_EQ(gProgressCalls, 1);
    Tick(2.9, false); // one long frame: the same period
    EXPECT_EQ(gProgressCalls, 1);
    // 2.9 s and 0.2 s make 3.1 s since the tick that restarted the wait.
    Tick(0.2, false);
    EXPECT_EQ(gProgressCalls, 2);
}

TEST_F(LoadingProgressTest, ForcedTicksShowProgressAtOnceUntilAPause) {
    Tick(0.0, false, true);
    EXPECT_EQ(gProgressCalls, 1);
    Tick(0.4, true);
    EXPECT_EQ(gProgressCalls, 2);
    // The pause ends the effect of the forced tick, so this tick is back to waiting three seconds
    // and the count stays at 2.
    Tick(0.6, true);
    EXPECT_EQ(gProgressCalls, 2);
}

TEST_F(LoadingProgressTest, LoadingCallbackRunsAtMostEveryFifteenHundredths) {
    mpCache->SetLoadingCallback("ShowSpinner()");
    EXPECT_GE(mpCache->GetSkipFrames(), 4);
    Tick(0.0, false, true);
    EXPECT_EQ(gScriptRuns, 0); // set just now: the first run comes 0.15 s later at the earliest
    Tick(0.1, false);
    EXPECT_EQ(gScriptRuns, 0);
    // Now 0.2 s after the callback was set. The frame never advances in this test, so elapsed time
    // alone decides when the script runs.
    Tick(0.1, false);
    EXPECT_EQ(gScriptRuns, 1);
    EXPECT_FALSE(gThreadedDuringRun);
    EXPECT_TRUE(gThreaded); // restored
    // Exactly 0.15 s since the last run is not enough; the next 0.01 s makes it 0.16 s and the
    // script runs.
    Tick(0.15, false);
    EXPECT_EQ(gScriptRuns, 1);
    Tick(0.01, false);
    EXPECT_EQ(gScriptRuns, 2);

    mScript.mpStateExists = nullptr; // no script state: the text waits
    Tick(1.0, false);
    EXPECT_EQ(gScriptRuns, 2);
    EXPECT_GT(gProgressCalls, 0);
}

TEST_F(LoadingProgressTest, ClearingTheCallbackWaitsForTheNextRenderedFrame) {
    mpCache->SetLoadingCallback("A()");
    // The first text took effect at once because none was set. From here on a change is only held,
    // and "B()" replaces the held empty text before it is ever applied.
    mpCache->SetLoadingCallback("");
    EXPECT_STREQ(mpCache->GetLoadingCallback().c_str(), "A()");
    mpCache->SetLoadingCallback("B()");
    EXPECT_STREQ(mpCache->GetLoadingCallback().c_str(), "A()");
    mpCache->ApplyPendingLoadingCallback();
    EXPECT_STREQ(mpCache->GetLoadingCallback().c_str(), "B()");
    mpCache->SetLoadingCallback("");
    mpCache->ApplyPendingLoadingCallback();
    EXPECT_TRUE(mpCache->GetLoadingCallback().empty());
    mpCache->SetLoadingCallback("C()");
    // Unlike setting an empty text, this takes effect without waiting for
    // ApplyPendingLoadingCallback.
    mpCache->ClearLoadingCallback();
    EXPECT_TRUE(mpCache->GetLoadingCallback().empty());
}

TEST_F(LoadingProgressTest, StreamsTickForEveryObjectTheyRead) {
    WriteResource("ticks.tst", 1);
    // A forced tick opens the progress display, so ticks made during the load count at once
    // instead of waiting three seconds. The baseline is taken after it to leave its own call out.
    Tick(0.0, false, true);
    const int32_t before = gProgressCalls;
    Handle<TestResource> handle("ticks.tst");
    ASSERT_NE(handle.Get(), nullptr);
    EXPECT_GE(gProgressCalls - before, 2); // the load itself, and the object the stream read
}

} // namespace
