/*
 * Checks how scenes are stored: which members the type description writes, that a write, read and
 * second write give the same bytes, and what happens to repeated records and cut files. Most tests
 * work in memory, where SceneBytes from the fixture turns a scene into bytes and ReadScene turns
 * bytes back into a scene the caller must delete. The pack tests put files on disk before the
 * engine starts and load them by name through the object cache. The last test counts the locks
 * that HandleLock<Scene> places on a cached scene.
 */
#include "SceneFixture.h"

#include "common/ConsoleCapture.h"
#include "core/FileMemory.h"
#include "meta/ContainerReflection.h"
#include "meta/ValueTypeReflection.h"
#include "meta/MemberDescription.h"
#include "meta/TypeDescription.h"

namespace {

class SceneFileTest : public SceneFixture {
protected:
    // Reads a scene from bytes into a new object through its description; null when the read fails.
    static Scene* ReadScene(const std::vector<uint8_t>& bytes) {
        FileMemory memory;
        memory.Write(bytes.data(), int32_t(bytes.size()));
        // Writing left the position at the end, so the stream would otherwise find nothing to
        // read.
        memory.Seek(0, 0);
        MetaStream stream;
        if (!stream.OpenFile(&memory, MetaStream::eModeRead))
            return nullptr;
        Scene* scene = new Scene();
        const int32_t result =
            PerformMetaOperation(scene, GetTypeDescription<Scene>(), nullptr, eMetaOpSerialize, &stream);
        // Either sign counts as failure: the operation's own result or an error flagged on the
        // stream.
        const bool ok = result != eOpFailed && !stream.HasError();
        stream.Close();
        if (!ok) {
            // A failed read may have filled part of the object, so it is deleted here and the
            // caller gets null, never a partial scene.
            delete scene;
            return nullptr;
        }
        return scene;
    }

    // Names come in list order, so comparisons also check the order of the records.
    static std::vector<std::string> RecordNames(Scene& scene) {
        std::vector<std::string> names;
        for (Scene::AgentInfo* info = scene.GetAgentList().GetFirst(); info; info = scene.GetAgentList().GetNext(info))
            names.push_back(info->mAgentName.c_str());
        return names;
    }
};

// Pins the member lists by name and order. A member that is added, dropped, moved or given another
// storage flag in the description makes this test fail.
TEST_F(SceneFileTest, TheDescriptionSerialisesExactlyTheStoredMembersInOrder) {
    StartEngine();
    std::vector<std::string> stored, skipped;
    for (MemberDescription* m = GetTypeDescription<Scene>()->mpFirstMember; m; m = m->mpNext)
        ((m->mFlags & kMemberNotSerialized) ? skipped : stored).push_back(m->mpName);
    EXPECT_EQ(skipped, (std::vector<std::string>{"mTimeScale", "mbActive", "mAgentList"}));
    EXPECT_EQ(stored, (std::vector<std::string>{
                          "mbHidden", "mName", "mReferencedScenes", "mbAfterEffectEnabled", "mGlowClearColor",
                          "mb2DShadowEnabled", "m2DShadowSize", "m2DShadowCIntensity", "m2DShadowBIntensity",
                          "m2DShadowZMin", "m2DShadowZMax", "mFXColorActive", "mFXColor", "mFXColorOpacity",
                          "mFXLevelsActive", "mFXLevelsBlack", "mFXLevelsWhite", "mFXLevelsIntensity"}));
    std::vector<std::string> record;
    for (MemberDescription* m = GetTypeDescription<Scene::AgentInfo>()->mpFirstMember; m; m = m->mpNext)
        record.push_back(m->mpName);
    // This walk does not look at the flags, so the list shows the described members, stored or
    // not.
    EXPECT_EQ(record, (std::vector<std::string>{"mpAgent", "mAgentName", "mAgentSceneProps"}));
}

TEST_F(SceneFileTest, WriteReadWriteIsByteIdenticalAndRunTimeMembersAreNotStored) {
    StartEngine();
    // Made first so that the name has a scene behind it when AddReferencedScene gets a handle to
    // it below.
    Scene* referenced = MakeScene("ref.scene");
    (void)referenced;
    Scene scene;
    scene.SetName(String("x.scene"));
    scene.mbHidden = true;
    // Set away from its default on purpose: the member is not stored, so the scene read back must
    // show the 1.0 of a new Scene, not 3.0.
    scene.mTimeScale = 3.0f;
    scene.mPostEffects.mFXColor = Color{0.25f, 0.5f, 0.75f, 1.0f};
    scene.mPostEffects.mFXLevelsWhite = 0.8f;
    scene.m2DShadowZMax = 12.0f;
    ASSERT_TRUE(scene.AddReferencedScene(Handle<Scene>(String("ref.scene"))));
    scene.AddAgentInfo(String("Crate"), Props("prop_class.prop"), Vector3{1, 2, 3}, Quaternion(), false);
    scene.AddAgentInfo(String("Lamp"), Props("prop_class.prop"), Vector3{-1, 0, 0}, Quaternion(), false);

    const std::vector<uint8_t> first = SceneBytes(scene);
    Scene* read = ReadScene(first);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->mTimeScale, 1.0f);
    EXPECT_FALSE(read->mbActive);
    EXPECT_TRUE(read->mbHidden);
    EXPECT_STREQ(read->GetName().c_str(), "x.scene");
    EXPECT_EQ(read->mPostEffects.mFXColor, scene.mPostEffects.mFXColor);
    // Exact comparison is right here, as the float has to come back with the same bits.
    EXPECT_EQ(read->mPostEffects.mFXLevelsWhite, 0.8f);
    EXPECT_EQ(read->m2DShadowZMax, 12.0f);
    ASSERT_EQ(read->GetReferencedScenes().GetSize(), 1);
    EXPECT_STREQ(read->GetReferencedScenes()[0].GetObjectName().c_str(), "ref.scene");
    EXPECT_EQ(RecordNames(*read), (std::vector<std::string>{"Crate", "Lamp"}));
    Scene::AgentInfo* crate = read->FindAgent(Symbol("Crate"));
    ASSERT_NE(crate, nullptr);
    Vector3 position;
    // The position given to AddAgentInfo is kept as a key of the record's scene set, so it is read
    // from there; z is 3 for Crate.
    EXPECT_TRUE(crate->mAgentSceneProps.GetKeyValue(Agent::kStartPositionKey, position, false));
    EXPECT_EQ(position.z, 3.0f);
    // Comparing whole files also catches lost or reordered state that the single checks above do
    // not look at.
    EXPECT_EQ(SceneBytes(*read), first);
    delete read;
}

// Three records go in, Keep, the transient Temp and a second Keep, and one Keep comes back. The
// console must name the repeated record.
TEST_F(SceneFileTest, ReadingDropsTransientAndRepeatedRecords) {
    StartEngine();
    Scene scene;
    scene.SetName(String("y.scene"));
    scene.AddAgentInfo(String("Keep"), Props("prop_class.prop"), Vector3(), Quaternion(), false);
    scene.AddAgentInfo(String("Temp"), Props("prop_class.prop"), Vector3(), Quaternion(), true);
    // A second record of a name reaches the list only through a file.
    Scene::AgentInfo* twin = new Scene::AgentInfo();
    twin->mAgentName = String("Keep");
    twin->SetDefaultKeys();
    scene.GetAgentList().PushBack(twin);

    ConsoleCapture console;
    Scene* read = ReadScene(SceneBytes(scene));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(RecordNames(*read), (std::vector<std::string>{"Keep"}));
    EXPECT_TRUE(console.Contains("Keep"));
    delete read;
}

TEST_F(SceneFileTest, DamagedFilesFailToLoadWithACacheLine) {
    StartEngine();
    Scene scene;
    scene.SetName(String("broken.scene"));
    for (const char* name : {"A0", "A1", "A2", "A3", "A4"})
        scene.AddAgentInfo(String(name), Props("prop_class.prop"), Vector3(), Quaternion(), false);
    std::vector<uint8_t> bytes = SceneBytes(scene);
    // Cuts at half, three bytes before the end and after 20 bytes. Even three missing bytes at the
    // tail must fail the read, not give a scene with fewer agents.
    for (size_t cut : {bytes.size() / 2, bytes.size() - 3, size_t(20)}) {
        SCOPED_TRACE(cut);
        std::vector<uint8_t> damaged(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
        EXPECT_EQ(ReadScene(damaged), nullptr);
    }
}

// Scene files in the pack, written before the engine starts (the pack is scanned at the start).
class SceneFileInPackTest : public SceneFileTest {
protected:
    // Runs before the engine starts, so the records carry empty class handles instead of
    // prop_class.prop. The first file is whole; the second is cut to half its size.
    void BeforeStart() override {
        Scene whole;
        whole.SetName(String("disk.scene"));
        whole.AddAgentInfo(String("DiskAgent"), Handle<PropertySet>(), Vector3{0, 0, 4}, Quaternion(), false);
        WriteFile("pack/default/disk.scene", SceneBytes(whole));
        Scene broken;
        broken.SetName(String("broken.scene"));
        broken.AddAgentInfo(String("A"), Handle<PropertySet>(), Vector3(), Quaternion(), false);
        std::vector<uint8_t> bytes = SceneBytes(broken);
        bytes.resize(bytes.size() / 2);
        WriteFile("pack/default/broken.scene", bytes);
    }
};

TEST_F(SceneFileInPackTest, ADamagedFileInThePackFailsWithACacheLine) {
    ConsoleCapture console;
    Handle<Scene> handle(String("broken.scene"));
    // Asking the handle for its object triggers the load. The failure shows as null, and the
    // console line must name the file.
    EXPECT_EQ(handle.Get(), nullptr);
    EXPECT_TRUE(console.Contains("broken.scene"));
    // An open request for the same file must leave no half-loaded scene in the open list.
    OpenNow("broken.scene");
    EXPECT_TRUE(Scene::GetList().IsEmpty());
}

TEST_F(SceneFileInPackTest, ASceneFileInThePackOpensThroughTheCache) {
    OpenNow("disk.scene");
    Agent* agent = Find("DiskAgent");
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->GetWorldPosition().z, 4.0f);
    // Looked up in other case than the file's name, as finding an open scene ignores case.
    Scene* open = Scene::FindOpenScene(String("DISK.scene"));
    ASSERT_NE(open, nullptr);
    EXPECT_NE(open->GetHandleInfo(), nullptr);
    // An open scene holds at least one lock on its cache entry.
    EXPECT_GE(open->GetHandleInfo()->mLockCount, 1);
}

TEST_F(SceneFileTest, SceneLocksCountTheirRecords) {
    StartEngine();
    Scene* target = MakeScene("locked.scene");
    HandleObjectInfo* info = target->GetHandleInfo();
    ASSERT_NE(info, nullptr);
    // Other owners may hold locks already, so every count below is relative to this one.
    const int32_t base = info->mLockCount;
    TypeDescription* lockType = GetTypeDescription<HandleLock<Scene>>();
    {
        HandleLock<Scene> lock;
        String name("locked.scene");
        // The conversion takes a pointer to the source value and its type. Here the lock is set
        // from a scene name, which must resolve to target and take one lock.
        MetaConvertFromData data{&name, GetTypeDescription<String>()};
        EXPECT_EQ(PerformMetaOperation(&lock, lockType, nullptr, eMetaOpConvertFrom, &data), eOpDone);
        EXPECT_EQ(lock.Get(), target);
        EXPECT_EQ(info->mLockCount, base + 1);
        String text;
        PerformMetaOperation(&lock, lockType, nullptr, eMetaOpToString, &text);
        EXPECT_STREQ(text.c_str(), "locked.scene");
        // A copy takes a lock of its own, so the count goes to base + 2, and the end of the block
        // must give both back.
        HandleLock<Scene> same(lock);
        // Starts as false, so a true result can only come from the operation.
        MetaEquivalenceData equal{false, &same};
        PerformMetaOperation(&lock, lockType, nullptr, eMetaOpEquivalence, &equal);
        EXPECT_TRUE(equal.mbEqual);
        EXPECT_EQ(info->mLockCount, base + 2);
    }
    EXPECT_EQ(info->mLockCount, base);
    DCArray<HandleLock<Scene>> array;
    // The temporary gives up its lock at the end of the statement and the element keeps one, so
    // two adds end at base + 2, not base + 4.
    array.Add(HandleLock<Scene>(target->GetHandle()));
    array.Add(HandleLock<Scene>(target->GetHandle()));
    EXPECT_EQ(info->mLockCount, base + 2);
    array.ClearElements();
    EXPECT_EQ(info->mLockCount, base);
    HandleLock<Scene> empty;
    // Filled beforehand to show that an empty lock overwrites the text with an empty one and does
    // not leave it alone.
    String text("unchanged");
    PerformMetaOperation(&empty, lockType, nullptr, eMetaOpToString, &text);
    EXPECT_TRUE(text.empty());
}

} // namespace
