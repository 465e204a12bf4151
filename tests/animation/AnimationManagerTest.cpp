// The animation manager on the engine fixture: an agent "Hero" with float "Alpha" 1, Vector3
// "Offset" and float "Beta", played animations built in memory with the value classes, the frame's
// seams, and the least mover it routes transforms to.
#include "scene/SceneTestFixture.h"

#include "animation/Animation.h"
#include "animation/AnimationManager.h"
#include "animation/AnimationMixer.h"
#include "animation/CompressedKeys.h"
#include "animation/KeyframedValue.h"
#include "animation/PlaybackController.h"
#include "animation/SingleValue.h"
#include "animation/SkeletonInstance.h"
#include "core/Callbacks/FunctionImpl.h"
#include "meta/MemberDescription.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/resource/ObjectCache.h"
#include "scene/Node.h"
#include "walk/Mover.h"

#include <string>
#include <vector>

// A key type that shares the enumerations' flag (0x200) and has no computed value.
struct ManagerTestMood {
    int32_t mVal = 0;
};
QV_TYPE_NAME(ManagerTestMood, "ManagerTestMood");
QV_DECLARE_TYPE_DESCRIPTION(ManagerTestMood);

TypeDescription* TypeDescriptionGetter<ManagerTestMood>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<ManagerTestMood> builder(sDescription);
    builder.AddFlags(0x200);
    static MemberDescription sVal;
    QV_META_MEMBER(builder, sVal, ManagerTestMood, mVal);
    return builder.Get();
}

namespace {

const Symbol kAlpha("Alpha");
const Symbol kOffset("Offset");
const Symbol kBeta("Beta");

int32_t gAlphaWrites = 0;
void CountAlphaWrite(float) { ++gAlphaWrites; }

template <class Value>
Value* AddPropertyValue(Animation& animation, Value* value, int32_t flags = 0) {
    value->SetValueKind(eValueKindProperty);
    value->mFlags |= flags;
    animation.AddValue(value);
    return value;
}

// Keyed "Alpha" 0 -> 1 over 1 s, compressed "Offset" (0,0,0) -> (4,8,12), constant transient "Beta" 7.
Animation* MakeHeroAnimation() {
    auto* animation = new Animation();
    animation->mLength = 1.0f;
    auto* alpha = AddPropertyValue(*animation, new KeyframedValue<float>(kAlpha));
    alpha->AddKey(0.0f, 0.0f);
    alpha->AddKey(1.0f, 1.0f);
    auto* offset = AddPropertyValue(*animation, new CompressedKeys<Vector3>());
    offset->mName = kOffset;
    const float times[] = {0.0f, 1.0f};
    const int32_t modes[] = {eTangentKnot, eTangentKnot};
    const Vector3 points[] = {Vector3{0.0f, 0.0f, 0.0f}, Vector3{4.0f, 8.0f, 12.0f}};
    EXPECT_TRUE(offset->SetKeys(times, modes, points, 2));
    AddPropertyValue(*animation, new SingleValue<float>(kBeta, 7.0f), kAnimValueTransientTarget);
    return animation;
}

} // namespace

class AnimationManagerTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        mpScene = MakeOpenScene("manager.scene");
        mClass = MakeClassSet("hero_class.prop", {}, "");
        mClass->SetKeyValue(kAlpha, 1.0f);
        mClass->SetKeyValue(kOffset, Vector3{1.0f, 2.0f, 3.0f});
        mClass->SetKeyValue(kBeta, 0.0f);
        mpHero = CreateAgentInScene(mpScene, String("Hero"), mClass, Vector3(), Quaternion(), false);
        ASSERT_NE(mpHero, nullptr);
        mpManager = AnimationManager::GetForAgent(mpHero, true);
        ASSERT_NE(mpManager, nullptr);
        gAlphaWrites = 0;
    }

    // Animations live until the engine's shutdown has killed every controller that plays them.
    Animation* Hold(Animation* animation) {
        mHeld.emplace_back(animation);
        return animation;
    }

    // A controller held by the test, length 1.
    Ptr<PlaybackController> MakeController(const char* name = "play") {
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->SetName(Symbol(name));
        controller->SetLength(1.0f);
        return controller;
    }

    // One frame of the controllers, then of the managers (all parts).
    static void Step(float seconds) {
        PlaybackController::UpdateAll(seconds, seconds);
        AnimationManager::UpdateAll(AnimationManager::kAllTargets);
    }

    template <class T>
    T Read(const Symbol& key) {
        T value{};
        EXPECT_TRUE(mpHero->GetProps()->GetKeyValue(key, value)) << "key missing";
        return value;
    }
    PropertySet* Runtime() { return mpHero->mhRuntimeProps.Get(); }
    PropertySet* Transient() { return &mpHero->mAgentTransientProps; }

    Scene* mpScene = nullptr;
    Handle<PropertySet> mClass;
    Agent* mpHero = nullptr;
    AnimationManager* mpManager = nullptr;
    std::vector<Ptr<Animation>> mHeld; // released after the fixture's shutdown
};

// After the skip frame, quarter-second frames move keyed and compressed keys along; the constant
// transient value lands in the transient set only.
TEST_F(AnimationManagerTest, FramesWriteMixedKeys) {
    Animation* animation = Hold(MakeHeroAnimation());
    Ptr<PlaybackController> controller = MakeController();
    mpManager->ApplyAnimation(controller, animation, AnimationManager::kAllTargets);
    EXPECT_EQ(controller->GetScene(), mpScene) << "bound to the agent's scene";
    EXPECT_EQ(mpManager->GetControllerCount(), 1);
    EXPECT_NE(Mover::GetForAgent(mpHero, false), nullptr) << "all targets make a mover";
    controller->Play();
    Step(0.25f); // the skip frame
    EXPECT_FLOAT_EQ(Read<float>(kAlpha), 0.0f);
    Step(0.25f);
    EXPECT_FLOAT_EQ(Read<float>(kAlpha), 0.25f);
    const Vector3 offset = Read<Vector3>(kOffset);
    EXPECT_NEAR(offset.x, 1.0f, 1e-4f);
    EXPECT_NEAR(offset.z, 3.0f, 1e-4f);
    Step(0.25f);
    EXPECT_FLOAT_EQ(Read<float>(kAlpha), 0.5f);
    EXPECT_EQ(Read<float>(kBeta), 7.0f);
    float runtimeBeta = -1.0f;
    ASSERT_TRUE(Runtime()->GetKeyValue(kBeta, runtimeBeta));
    EXPECT_EQ(runtimeBeta, 0.0f) << "the transient value stays out of the runtime set";
    EXPECT_NE(mpManager->FindPropertyValue(kAlpha, false), nullptr);
    EXPECT_NE(mpManager->FindPropertyValue(kBeta, true), nullptr);
    EXPECT_EQ(mpManager->FindPropertyValue(kBeta, false), nullptr);
}

// At 0.5 a second controller of priority 10 and contribution 0.5 with a constant 10 covers half.
TEST_F(AnimationManagerTest, HigherPriorityLayersOverTheKeys) {
    Animation* animation = Hold(MakeHeroAnimation());
    Ptr<PlaybackController> controller = MakeController();
    mpManager->ApplyAnimation(controller, animation, AnimationManager::kAllTargets);
    controller->Play();
    controller->SetTime(0.5f);

    Animation* over = Hold(new Animation());
    AddPropertyValue(*over, new SingleValue<float>(kAlpha, 10.0f));
    Ptr<PlaybackController> top = MakeController("top");
    top->SetPriority(10);
    top->SetContribution(0.5f);
    mpManager->ApplyAnimation(top, over, AnimationManager::kAllTargets);
    top->Play();
    mpManager->Update(AnimationManager::kAllTargets);
    EXPECT_FLOAT_EQ(Read<float>(kAlpha), 5.25f);
}

// When the controller ends, the transient key goes (the runtime value shows again) while the runtime
// key keeps its last value; the controller is let go.
TEST_F(AnimationManagerTest, ControllerEndTakesValuesOff) {
    Animation* animation = Hold(MakeHeroAnimation());
    Ptr<PlaybackController> controller = MakeController();
    mpManager->ApplyAnimation(controller, animation, AnimationManager::kAllTargets);
    controller->Play();
    controller->SetTime(0.75f);
    mpManager->Update(AnimationManager::kAllTargets);
    EXPECT_EQ(Read<float>(kBeta), 7.0f);
    EXPECT_EQ(controller->mRefCount, 1 + 1 + 3 + 1) << "test, manager, three mixer entries, mover";

    controller->Kill();
    EXPECT_EQ(controller->mRefCount, 1);
    EXPECT_EQ(mpManager->GetControllerCount(), 0);
    EXPECT_FALSE(Transient()->ExistKey(kBeta, false));
    EXPECT_EQ(Read<float>(kBeta), 0.0f);
    mpManager->Update(AnimationManager::kAllTargets);
    EXPECT_FLOAT_EQ(Read<float>(kAlpha), 0.75f) << "runtime keys keep their last value";
    EXPECT_EQ(controller->mEndCallbacks.Count(), 0) << "the manager's and the mover's callbacks went";
    EXPECT_NE(mpManager->FindPropertyValue(kAlpha, false), nullptr) << "records stay";
}

// A key is written once when applied (forced), then only when its value changes.
TEST_F(AnimationManagerTest, WritesOncePerChange) {
    Runtime()->AddKeyCallback(kAlpha, new FunctionImpl(&CountAlphaWrite));
    Animation* animation = Hold(MakeHeroAnimation());
    Ptr<PlaybackController> controller = MakeController();
    mpManager->ApplyAnimation(controller, animation, AnimationManager::kAllTargets);
    controller->Play();
    controller->SetTime(0.5f);
    const int32_t cases[][2] = {{0, 1}, {0, 1}, {1, 2}, {0, 2}};
    for (const auto& c : cases) {
        if (c[0])
            controller->SetTime(0.75f);
        mpManager->Update(AnimationManager::kAllTargets);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(gAlphaWrites, c[1]);
    }
}

// A kind-5 value whose key the agent does not have changes nothing and makes no record.
TEST_F(AnimationManagerTest, AbsentKeyMakesNoRecord) {
    Animation* animation = Hold(new Animation());
    AddPropertyValue(*animation, new SingleValue<float>(Symbol("Gamma"), 3.0f));
    Ptr<PlaybackController> controller = MakeController();
    mpManager->ApplyAnimation(controller, animation, AnimationManager::kAllTargets);
    controller->Play();
    mpManager->Update(AnimationManager::kAllTargets);
    EXPECT_EQ(mpManager->GetPropertyValueCount(false), 0);
    EXPECT_FALSE(mpHero->GetProps()->ExistKey(Symbol("Gamma"), true));
}

// Only the flags' targets are fed: without the mover and property bits nothing is made, yet the
// controller is held (style idles go whatever the flags; there is no style yet).
TEST_F(AnimationManagerTest, FlagsChooseTheTargets) {
    Animation* animation = Hold(MakeHeroAnimation());
    animation->GetValue(0)->mFlags |= kAnimValueStyleIdle;
    Ptr<PlaybackController> controller = MakeController();
    mpManager->ApplyAnimation(controller, animation, 0);
    EXPECT_EQ(Mover::GetForAgent(mpHero, false), nullptr);
    EXPECT_EQ(mpManager->GetPropertyValueCount(false), 0);
    EXPECT_EQ(mpManager->GetControllerCount(), 1);
    mpManager->ApplyAnimation(controller, animation, AnimationManager::eAnimTargetMover);
    EXPECT_NE(Mover::GetForAgent(mpHero, false), nullptr) << "made even without mover values";
    EXPECT_EQ(mpManager->GetControllerCount(), 1) << "held once";
    EXPECT_EQ(controller->mEndCallbacks.Count(), 3) << "one per application, and the mover's";
    controller->Kill();
    EXPECT_EQ(controller->mEndCallbacks.Count(), 0);
}

// The skeleton bit poses the skeleton once per frame, except for a hidden agent.
TEST_F(AnimationManagerTest, HiddenAgentIsNotPosed) {
    SkeletonInstance* skeleton = mpHero->GetNode()->AddObjData<SkeletonInstance>(new SkeletonInstance(), Symbol());
    ASSERT_NE(skeleton, nullptr);
    mpHero->SetHidden(true);
    mpManager->Update(AnimationManager::eAnimTargetSkeleton);
    EXPECT_EQ(skeleton->GetUpdateCount(), 0);
    mpHero->SetHidden(false);
    mpManager->Update(AnimationManager::eAnimTargetSkeleton);
    EXPECT_EQ(skeleton->GetUpdateCount(), 1);
}

TEST_F(AnimationManagerTest, FindControllerByName) {
    Animation* animation = Hold(MakeHeroAnimation());
    Ptr<PlaybackController> controller = MakeController("walk");
    mpManager->ApplyAnimation(controller, animation, AnimationManager::kAllTargets);
    EXPECT_EQ(mpManager->FindController(Symbol("run")).Get(), nullptr);
    const int32_t before = controller->mRefCount;
    Ptr<PlaybackController> found = mpManager->FindController(Symbol("walk"));
    EXPECT_EQ(found.Get(), controller.Get());
    EXPECT_EQ(controller->mRefCount, before + 1) << "counted for the caller";
}

// With the prefix "head", applying body_walk.anm also plays head_walk.anm (locked by the controller);
// head_walk.anm itself adds no second copy; a name breaking the name rule is refused.
TEST_F(AnimationManagerTest, AnimationSetAddsFamilyVariants) {
    mClass->SetKeyValue(Symbol("Head Turn"), 0.0f);
    auto addResource = [](const char* name, Animation* animation) {
        animation->mName = Symbol(name);
        HandleObjectInfo* info =
            ObjectCache::Get()->AddObject(String(name), animation, GetTypeDescription<Animation>());
        info->SetNonPurgable(true);
        animation->mpHandleObjectInfo = info;
        return Handle<Animation>(info);
    };
    Handle<Animation> body = addResource("body_walk.anm", MakeHeroAnimation());
    Animation* headAnimation = new Animation();
    AddPropertyValue(*headAnimation, new SingleValue<float>(Symbol("Head Turn"), 2.0f));
    Handle<Animation> head = addResource("head_walk.anm", headAnimation);
    mpManager->mAnimationSet.insert(String("head"));
    mpManager->mAnimationSet.insert(String("../up"));

    const struct {
        Handle<Animation>* mpApplied;
        int32_t mLocks;
    } cases[] = {{&body, 3}, {&head, 1}}; // the variant is locked when found and when applied
    for (const auto& c : cases) {
        Ptr<PlaybackController> controller = MakeController();
        EngineLog::Lines().clear();
        mpManager->ApplyAnimation(controller, c.mpApplied->Get(), AnimationManager::kAllTargets);
        EXPECT_EQ(controller->GetLockedResourceCount(), c.mLocks);
        EXPECT_TRUE(EngineLog::HasLine("../up")) << "refused by the name rule";
        controller->Play();
        mpManager->Update(AnimationManager::kAllTargets);
        EXPECT_EQ(Read<float>(Symbol("Head Turn")), 2.0f);
        controller->Kill();
        Runtime()->SetKeyValue(Symbol("Head Turn"), 0.0f);
    }
}

// A stored key of another type than the values is skipped with one warning; a key of an
// enumeration-like type gets past that check but has no computed value: one warning, no write.
TEST_F(AnimationManagerTest, UnwritableKeysWarnOnce) {
    mClass->SetKeyValue(Symbol("Label"), String("text"));
    mClass->SetKeyValue(Symbol("Mood"), ManagerTestMood{4});
    Animation* animation = Hold(new Animation());
    AddPropertyValue(*animation, new SingleValue<float>(Symbol("Label"), 1.0f));
    AddPropertyValue(*animation, new SingleValue<int>(Symbol("Mood"), 9));
    Ptr<PlaybackController> controller = MakeController();
    mpManager->ApplyAnimation(controller, animation, AnimationManager::kAllTargets);
    controller->Play();
    EngineLog::Lines().clear();
    for (int i = 0; i < 3; ++i)
        mpManager->Update(AnimationManager::kAllTargets);
    int32_t differs = 0, computed = 0;
    for (const std::string& line : EngineLog::Lines()) {
        differs += line.find("stored type differs") != std::string::npos;
        computed += line.find("cannot be computed") != std::string::npos;
    }
    EXPECT_EQ(differs, 1);
    EXPECT_EQ(computed, 1);
    String label;
    ASSERT_TRUE(mpHero->GetProps()->GetKeyValue(Symbol("Label"), label));
    EXPECT_STREQ(label.c_str(), "text");
    ManagerTestMood mood;
    ASSERT_TRUE(mpHero->GetProps()->GetKeyValue(Symbol("Mood"), mood));
    EXPECT_EQ(mood.mVal, 4);
}

// An agent without its runtime set: kind-5 values and the property pass are dropped, one warning.
TEST_F(AnimationManagerTest, MissingRuntimeSetDropsKeysOnce) {
    Handle<PropertySet> runtime(mpHero->mhRuntimeProps);
    mpHero->mhRuntimeProps = Handle<PropertySet>();
    Animation* animation = Hold(MakeHeroAnimation());
    Ptr<PlaybackController> controller = MakeController();
    EngineLog::Lines().clear();
    mpManager->ApplyAnimation(controller, animation, AnimationManager::kAllTargets);
    controller->Play();
    mpManager->Update(AnimationManager::kAllTargets);
    int32_t warnings = 0;
    for (const std::string& line : EngineLog::Lines())
        warnings += line.find("no runtime property set") != std::string::npos;
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(mpManager->GetPropertyValueCount(false), 0);
    EXPECT_EQ(mpManager->GetPropertyValueCount(true), 1) << "the transient value still has its set";
    mpHero->mhRuntimeProps = runtime;
}

// A copy shares the agent, the prefixes and the controllers, joins the list, and animates no keys.
TEST_F(AnimationManagerTest, CopyJoinsTheListWithoutKeys) {
    Animation* animation = Hold(MakeHeroAnimation());
    Ptr<PlaybackController> controller = MakeController();
    mpManager->mAnimationSet.insert(String("head"));
    mpManager->ApplyAnimation(controller, animation, AnimationManager::kAllTargets);
    const int32_t managers = AnimationManager::GetList().GetCount();
    TypeDescription* description = GetTypeDescription<AnimationManager>();
    EXPECT_STREQ(description->mpName, "AnimationManager");
    EXPECT_NE(description->GetMemberDescription("mpAgent"), nullptr);
    EXPECT_NE(description->GetMemberDescription("mpControllers"), nullptr);
    auto* copy = static_cast<AnimationManager*>(::operator new(sizeof(AnimationManager)));
    description->CopyConstruct(copy, mpManager);
    EXPECT_EQ(AnimationManager::GetList().GetCount(), managers + 1);
    EXPECT_EQ(copy->mpAgent.Get(), mpHero);
    EXPECT_EQ(copy->mAnimationSet.size(), 1u);
    EXPECT_EQ(copy->GetControllerCount(), 1);
    EXPECT_EQ(copy->GetPropertyValueCount(false), 0);
    EXPECT_EQ(copy->GetPropertyValueCount(true), 0);
    description->Destroy(copy); // kills the shared controller, whose end reaches the original
    ::operator delete(copy);
    EXPECT_EQ(AnimationManager::GetList().GetCount(), managers);
    EXPECT_EQ(mpManager->GetControllerCount(), 0);
}

// The engine's shutdown kills every controller (their ends reach the managers) and purges them.
TEST_F(AnimationManagerTest, ShutdownKillsAndPurges) {
    Animation* animation = Hold(MakeHeroAnimation());
    auto* controller = new PlaybackController();
    controller->SetLength(1.0f);
    mpManager->ApplyAnimation(controller, animation, AnimationManager::kAllTargets);
    controller->Play();
    Frame();
    GameEngine::Shutdown();
    EXPECT_EQ(PlaybackController::GetCount(), 0);
}
