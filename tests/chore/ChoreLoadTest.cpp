// Chores loaded through the object cache: resource handles bound by name at load, dependency lists
// (chores that name each other load once each), dependent resources, and resource names that resolve
// to real objects.
#include "ChoreFixtures.h"

#include "resource/CacheTestUtil.h"

namespace {

class ChoreLoadTest : public CacheFixture {
protected:
    void SetUp() override {
        CacheFixture::SetUp();
        RegisterTypesForTests();
    }

    // Through the engine's stream writer, so the mounted folder knows the file.
    void WriteObject(const std::string& name, void* object, TypeDescription* type) {
        MetaStream stream;
        ASSERT_TRUE(stream.Open(String(mTree.Path(name).c_str()), MetaStream::eModeWrite));
        PerformMetaOperation(object, type, nullptr, eMetaOpSerialize, &stream);
        ASSERT_EQ(stream.Close(), 1);
    }

    void WriteAnimation(const std::string& name, float length) {
        Animation animation;
        animation.mLength = length;
        AddFloatTrack(animation, "Intensity", 5, {{0.0f, 0.0f}, {length, 1.0f}});
        WriteObject(name, &animation, GetTypeDescription<Animation>());
    }

    void WriteChoreNaming(const std::string& name, std::initializer_list<const char*> dependencies) {
        Chore chore;
        chore.mName = name.c_str();
        DCArray<String> names;
        for (const char* dependency : dependencies)
            names.Add(String(dependency));
        chore.mDependencies.SetNames(names);
        WriteObject(name, &chore, GetChoreDescription());
    }

    static bool IsLoaded(const char* name) {
        HandleObjectInfo* info = ObjectCache::Get()->FindObjectInfo(String(name));
        return info && !ObjectCache::Get()->IsEmptyInfo(info) && info->HasFlag(HandleObjectInfo::eLoaded);
    }
};

TEST_F(ChoreLoadTest, ChoresNamingEachOtherLoadOnceEach) {
    WriteChoreNaming("a.chore", {"b.chore"});
    WriteChoreNaming("b.chore", {"a.chore", "c.anm"});
    WriteAnimation("c.anm", 1.0f);
    Handle<Chore> a("a.chore");
    ASSERT_NE(a.Get(), nullptr);
    EXPECT_TRUE(IsLoaded("b.chore"));
    EXPECT_TRUE(IsLoaded("c.anm"));
    // b's load of a met a's own load in progress and did not start another.
    EXPECT_EQ(CountLines(mConsole, kConsoleLevelError, kConsoleCategoryCache), 0);
    EXPECT_EQ(CountLines(mConsole, kConsoleLevelError, kConsoleCategoryFileSystem), 0);
    EXPECT_EQ(a->mName, "a.chore");
    EXPECT_EQ(a.GetHandleObjectInfo(), a->GetHandleObjectInfo());
}

TEST_F(ChoreLoadTest, ResourcesBindTheirNamesAtLoad) {
    WriteAnimation("wave.anm", 2.0f);
    Chore chore;
    FillSampleChore(chore);
    chore.AddResourceRecord("", 1.0f);
    WriteObject("sample.chore", &chore, GetChoreDescription());

    Handle<Chore> handle("sample.chore");
    Chore* read = handle.Get();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetResource(0)->mhObject.GetObjectName(), "wave.anm");
    EXPECT_EQ(read->GetResource(0)->mhObject.GetTypeDescription(), GetTypeDescription<Animation>());
    EXPECT_TRUE(read->GetResource(2)->mhObject.IsNull()) << "an agent resource binds nothing";
    EXPECT_TRUE(read->GetResource(3)->mhObject.IsNull()) << "an empty name binds nothing";
    EXPECT_FALSE(IsLoaded("wave.anm"));

    // Dependent resources load the enabled resources' objects (the sound is disabled).
    EXPECT_TRUE(read->LoadDependentResources());
    EXPECT_TRUE(IsLoaded("wave.anm"));
    EXPECT_EQ(read->GetHandleObjectInfo()->mLockCount, 0) << "the chore's own lock is given back";
}

TEST_F(ChoreLoadTest, ResourceNameTakesTheObjectsLength) {
    WriteAnimation("walk.anm", 3.25f);
    Chore chore;
    ChoreResource* resource = chore.GetResource(chore.AddResource("walk.anm"));
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->mResLength, 3.25f);
    EXPECT_NE(resource->GetObject(), nullptr);
    auto* time = static_cast<KeyframedValue<float>*>(resource->FindValue(Symbol("time"), 1));
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->mMaxVal, 3.25f);
    EXPECT_NE(resource->FindValue(Symbol("contribution"), 2), nullptr);
}

} // namespace
