#pragma once
// Shared pieces of the handle, loading and cache tests: the test resource type "tst" (it counts its
// loads, lock calls and live objects, and can misbehave on request), a hand-driven clock, frame
// counter and memory figures, and a fixture with one device folder in the search list and a cache.
#include "common/ConsoleCapture.h"
#include "core/AbsoluteClock.h"
#include "core/FrameClock.h"
#include "core/String.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "common/ServiceRecorders.h"
#include "meta/resource/DirectoryiPhone.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/Handle.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

constexpr uint32_t kMB = 1024u * 1024u;

// Heap figures as the cache reads them; each live TestResource adds its mBytes to the bytes in use.
inline uint32_t gTestHeapBudget = 100 * kMB;
inline uint32_t gTestHeapInUse = 0;
inline int32_t gTestFrame = 0;
inline uint64_t gTestTicks = 0;

inline uint64_t TestTicks() { return gTestTicks; }
inline void SetTestSeconds(double seconds) { gTestTicks = uint64_t(seconds * 1e9); }

struct TestResource;

// What the type saw; reset by the fixture.
struct TestResourceStats {
    int32_t mLive = 0;
    int32_t mLoads = 0;
    int32_t mLocks = 0;
    int32_t mUnlocks = 0;
    std::vector<std::string> mLoadNames; // names eMetaOpLoad was asked for
    std::vector<std::string> mSetNames;  // names eMetaOpSetObjectName was given
    // Misbehaviour of the next loads.
    bool mbHandBackFailedObject = false; // make an object but answer failure
    HandleBase* mpDereferenceDuringLoad = nullptr;
    void* mDereferencedDuringLoad = reinterpret_cast<void*>(1);
};
inline TestResourceStats gTestStats;

struct TestResource {
    int32_t mValue = 0;
    uint32_t mBytes = 0; // counted into the fake heap while alive
    HandleObjectInfo* mpInfo = nullptr;

    TestResource() { ++gTestStats.mLive; }
    ~TestResource() {
        --gTestStats.mLive;
        gTestHeapInUse -= mBytes;
    }
    TestResource(const TestResource&) = delete;
    TestResource& operator=(const TestResource&) = delete;

    // An object that weighs `bytes` on the fake heap.
    static TestResource* Make(uint32_t bytes, int32_t value = 0) {
        TestResource* object = new TestResource();
        object->mBytes = bytes;
        object->mValue = value;
        gTestHeapInUse += bytes;
        return object;
    }
};

QV_TYPE_NAME(TestResource, "TestResource");

inline int32_t TestResourceLoad(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    auto* request = static_cast<MetaLoadRequest*>(userData);
    ++gTestStats.mLoads;
    gTestStats.mLoadNames.push_back(request->mName.c_str());
    if (gTestStats.mpDereferenceDuringLoad)
        gTestStats.mDereferencedDuringLoad = gTestStats.mpDereferenceDuringLoad->GetHandleObjectPointer();
    if (gTestStats.mbHandBackFailedObject) {
        request->mpObject = description->New();
        request->mbOk = false;
        return eOpFailed;
    }
    return TypeRegistry::DefaultLoad(object, description, member, userData);
}

inline int32_t TestResourceSetInfo(void* object, TypeDescription*, MemberDescription*, void* userData) {
    AssignHandleObjectInfo(static_cast<TestResource*>(object)->mpInfo, static_cast<HandleObjectInfo*>(userData));
    return eOpDone;
}

inline int32_t TestResourceSetName(void*, TypeDescription*, MemberDescription*, void* userData) {
    gTestStats.mSetNames.push_back(static_cast<const String*>(userData)->c_str());
    return eOpDone;
}

inline int32_t TestResourceLock(void*, TypeDescription*, MemberDescription*, void*) {
    ++gTestStats.mLocks;
    return eOpDone;
}

inline int32_t TestResourceUnlock(void*, TypeDescription*, MemberDescription*, void*) {
    ++gTestStats.mUnlocks;
    return eOpDone;
}

template <>
struct TypeDescriptionGetter<TestResource> {
    static TypeDescription* Get() {
        static TypeDescription sDescription;
        if (sDescription.IsInitialized())
            return &sDescription;
        TypeDescriptionBuilder<TestResource> builder(sDescription);
        builder.SetExtension("tst");
        static MemberDescription sValue;
        QV_META_MEMBER(builder, sValue, TestResource, mValue);
        static OperationNode sLoad, sInfo, sName, sLock, sUnlock;
        builder.InstallOperation(sLoad, eMetaOpLoad, &TestResourceLoad)
            .InstallOperation(sInfo, eMetaOpSetHandleObjectInfo, &TestResourceSetInfo)
            .InstallOperation(sName, eMetaOpSetObjectName, &TestResourceSetName)
            .InstallOperation(sLock, eMetaOpLock, &TestResourceLock)
            .InstallOperation(sUnlock, eMetaOpUnlock, &TestResourceUnlock);
        return builder.Get();
    }
};

inline TypeDescription* TestType() { return GetTypeDescription<TestResource>(); }

inline int32_t TestFrameNumber() { return gTestFrame; }
inline uint32_t TestHeapBudget() { return gTestHeapBudget; }
inline uint32_t TestHeapInUse() { return gTestHeapInUse; }

// One device folder over a temporary tree in the search list, a cache, and the hand-driven clock,
// frame counter and heap figures.
class CacheFixture : public ::testing::Test {
protected:
    void SetUp() override {
        TestType();
        gTestStats = TestResourceStats();
        gTestHeapBudget = 100 * kMB;
        gTestHeapInUse = 0;
        gTestFrame = 1;
        SetTestSeconds(1000.0);
        mPreviousTicks = AbsoluteClock::SetTickSource(&TestTicks);
        mEngine.mpFrameNumber = &TestFrameNumber;
        EngineServices::Install(&mEngine);
        ScriptServices::Install(&mScript);
        RenderMemoryServices::Install(&mRender);
        ObjectCache::SetHeapFiguresForTests(&TestHeapBudget, &TestHeapInUse);
        ASSERT_TRUE(mFolder.Open(String(mTree.Root().c_str()), false, FileSys_Directory::kFlagLocationUser));
        mpFileSystem = new FileSysBase();
        mpFileSystem->AddDirectory(&mFolder, true);
        mpCache = new ObjectCache();
        ASSERT_EQ(ObjectCache::Get(), mpCache);
    }

    void TearDown() override {
        delete mpCache;
        mpFileSystem->RemoveDirectory(&mFolder);
        delete mpFileSystem;
        ObjectCache::SetHeapFiguresForTests(nullptr, nullptr);
        EngineServices::Install(nullptr);
        ScriptServices::Install(nullptr);
        RenderMemoryServices::Install(nullptr);
        AbsoluteClock::SetTickSource(mPreviousTicks);
    }

    // Writes a "tst" file through the engine's stream writer.
    void WriteResource(const std::string& name, int32_t value) {
        TestResource object;
        object.mValue = value;
        MetaStream stream;
        ASSERT_TRUE(stream.Open(String(mTree.Path(name).c_str()), MetaStream::eModeWrite));
        PerformMetaOperation(&object, TestType(), nullptr, eMetaOpSerialize, &stream);
        ASSERT_EQ(stream.Close(), 1);
    }

    // A cache record holding a new object of `bytes` on the fake heap, last used in `frame`.
    HandleObjectInfo* AddLoaded(const std::string& name, uint32_t bytes, int32_t frame) {
        HandleObjectInfo* info = mpCache->AddObject(String(name.c_str()), TestResource::Make(bytes), TestType());
        info->SetMemoryUsage(bytes);
        info->mLastUsedFrame = frame;
        return info;
    }

    static int32_t CountLines(const ConsoleCapture& capture, int32_t level, const char* category) {
        int32_t count = 0;
        for (const CapturedLine& line : capture.Lines())
            count += line.mLevel == level && line.Category() == category ? 1 : 0;
        return count;
    }

    TempTree mTree;
    ConsoleCapture mConsole;
    DirectoryiPhone mFolder;
    FileSysBase* mpFileSystem = nullptr;
    ObjectCache* mpCache = nullptr;
    RecordingEngineServices mEngine;
    RecordingScriptServices mScript;
    RecordingRenderMemoryServices mRender;
    AbsoluteClock::TickSource mPreviousTicks = nullptr;
};
