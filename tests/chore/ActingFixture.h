/*
 * Builds a scene with two agents sharing one class, three animations and a small style guide, then
 * offers short calls around PaletteClassMonitor. A test asks for a class with Request, lets
 * PlayFor run frames and reads the result with Current, which has the same default agent and kind.
 * FixedDialog supplies a chosen dialog id. StyleFixture adds an agent with the style module, whose
 * property changes are delivered at once. The monitor and the style switches are static state, so
 * the TearDown methods reset them before calling the base one.
 */
#pragma once
// Acting fixtures on the engine fixture: agents "Hero" and "Sidekick" (float "Alpha"), animations
// "calm.anm", "wave.anm", "nod.anm" (Alpha, 2 s) and the guide "Hero.style" in the object cache:
// class "calm" with its "Default" group (idle calm.anm) and "Restless" (idle wave.anm, 1 s
// ease-in-out), class "snap" with "mInstantChange". StyleTest adds agents of the style template.
#include "scene/SceneTestFixture.h"

#include "animation/Animation.h"
#include "animation/AnimationManager.h"
#include "animation/AnimationValueInterface.h"
#include "animation/KeyframedValue.h"
#include "animation/PlaybackController.h"
#include "chore/ActingPaletteClass.h"
#include "chore/ActingPaletteGroup.h"
#include "script/DialogServices.h"
#include "chore/PaletteClassMonitor.h"
#include "chore/Style.h"
#include "chore/StyleGuide.h"
#include "engine/ChoreServices.h"
#include "meta/resource/ObjectCache.h"

#include <string>

class ActingFixture : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        mpScene = MakeOpenScene("acting.scene");
        mClass = MakeClassSet("acting_class.prop", {}, "");
        // The agents start at 0 while the animations made below hold Alpha at 1, so a value above
        // 0 shows that an animation has reached the agent.
        mClass->SetKeyValue(Symbol("Alpha"), 0.0f);
        mpHero = AddAgent(mpScene, "Hero", mClass);
        mpSidekick = AddAgent(mpScene, "Sidekick", mClass);
        ASSERT_NE(mpHero, nullptr);
        for (const char* name : {"calm.anm", "wave.anm", "nod.anm"})
            MakeAnimation(name);
        mpGuide = new StyleGuide();
        // The guide must be in the cache before the handle below is made, because the handle finds
        // it by name. Non-purgable keeps it there while the raw pointers into it are in use.
        ObjectCache::Get()
            ->AddObject(String("Hero.style"), mpGuide, GetTypeDescription<StyleGuide>())
            ->SetNonPurgable(true);
        mhGuide = Handle<StyleGuide>(String("Hero.style"));
        mpCalm = mpGuide->AddPaletteClass(true);
        mpCalm->mName = "calm";
        // A new class already has its default group, so the result can be used without a null
        // check.
        mpCalm->GetDefaultPaletteGroup()->mIdle.SetFromName(String("calm.anm"));
        mpRestless = mpCalm->AddPaletteGroup(String("Restless"));
        mpRestless->mIdle.SetFromName(String("wave.anm"));
        // A time of its own makes this change independent of the preference that applies to groups
        // without an override.
        mpRestless->mIdleTransitionTimeOverride = 1.0f;
        mpRestless->mIdleTransitionKind.mVal = ActingPaletteGroup::EnumIdleTransition::transitionEaseInOut;
        mpSnap = mpGuide->AddPaletteClass(false);
        mpSnap->mName = "snap";
        mpSnap->mInstantChange = true;
        mpSnap->GetDefaultPaletteGroup()->mIdle.SetFromName(String("nod.anm"));
    }

    void TearDown() override {
        // Done while the scene and its agents still exist. Statuses left in the monitor would
        // otherwise carry over into the next test.
        PaletteClassMonitor::ResetAll();
        SceneTest::TearDown();
    }

    // Puts an animation into the cache under the given name. Both keys have the value 1, so the
    // track gives the same value wherever playback stands, and a test need not know the exact
    // time.
    static void MakeAnimation(const char* name) {
        auto* animation = new Animation();
        animation->mName = Symbol(name);
        animation->mLength = 2.0f;
        auto* track = new KeyframedValue<float>(Symbol("Alpha"));
        track->SetValueKind(eValueKindProperty);
        track->AddKey(0.0f, 1.0f);
        track->AddKey(2.0f, 1.0f);
        animation->AddValue(track);
        ObjectCache::Get()->AddObject(String(name), animation, GetTypeDescription<Animation>())->SetNonPurgable(true);
    }

    // Frames of at most 0.05 s (the clock caps a frame's step at 0.2 s).
    static void PlayFor(double seconds) {
        // PlayFor(0.12) runs frames of 0.05, 0.05 and 0.02 s. The small limit stops the rounding
        // left by repeated subtraction from adding one more, nearly empty frame. Zero or negative
        // time runs none.
        for (; seconds > 1e-6; seconds -= 0.05)
            Frame(seconds < 0.05 ? seconds : 0.05);
    }

    // Passes the monitor's answer through. The class pointer should belong to the fixture's guide,
    // since that guide's handle is sent along with it.
    bool Request(ActingPaletteClass* paletteClass, int32_t group, int32_t owner = -1, const char* agent = "Hero",
                 int32_t kind = 1) {
        return PaletteClassMonitor::RequestPaletteClass(kind, String(agent), mhGuide, paletteClass, group, owner);
    }

    static PaletteClassStatus* Current(const char* agent = "Hero", int32_t kind = 1) {
        // Starts as null so that the caller gets null when the monitor writes no status. Its
        // return value is not looked at.
        PaletteClassStatus* status = nullptr;
        PaletteClassMonitor::GetCurrentStatus(kind, String(agent), status);
        return status;
    }

    // The raw pointers are borrowed: the fixture deletes none of them, and they are of no use
    // after TearDown.
    Scene* mpScene = nullptr;
    Handle<PropertySet> mClass;
    Agent* mpHero = nullptr;
    Agent* mpSidekick = nullptr;
    StyleGuide* mpGuide = nullptr;
    Handle<StyleGuide> mhGuide;
    ActingPaletteClass* mpCalm = nullptr;
    ActingPaletteGroup* mpRestless = nullptr;
    ActingPaletteClass* mpSnap = nullptr;
};

// The dialog running now, for requests made while a dialog plays.
struct FixedDialog final : DialogServices {
    int32_t GetCurrentDialogID() override { return mId; }
    // A test sets this directly; it stays -1 until then.
    int32_t mId = -1;
};

// "Stylish" derives from "module_style.prop"; the switches are set per test before it is made.
class StyleFixture : public ActingFixture {
protected:
    void TearDown() override {
        // The switches belong to the Style class and not to an agent, so they must be off again
        // before another test makes its agents.
        Style::SetManualControl(false);
        Style::SetPersistentBehavior(false);
        ActingFixture::TearDown();
    }

    // The class set is named after the agent, so two agents with different names get separate
    // sets. A later call replaces mpStylish, and the helpers below then act on the newest agent.
    Agent* MakeStylish(bool persistent, bool manual = false, const char* name = "Stylish") {
        Style::SetPersistentBehavior(persistent);
        Style::SetManualControl(manual);
        const std::string className = std::string(name) + "_class.prop";
        Handle<PropertySet> styleClass = MakeClassSet(className.c_str(), {Template(eModuleStyle)}, "");
        styleClass->SetKeyValue(Symbol("Alpha"), 0.0f);
        mpStylish = AddAgent(mpScene, name, styleClass);
        EXPECT_NE(Style::GetForAgent(mpStylish), nullptr);
        return mpStylish;
    }

    void Set(const char* key, const String& value) {
        mpStylish->GetProps()->SetKeyValue(Symbol(key), value);
        // Property changes are queued. Without this call the listeners would not yet have reacted
        // when the test makes its next check.
        PropertySet::ProcessPendingCallbacks();
    }
    void SetOn(bool on) {
        mpStylish->GetProps()->SetKeyValue(Symbol("Style Idles On"), on);
        PropertySet::ProcessPendingCallbacks();
    }
    bool IdlesOn() {
        // Starts as false so that the answer is defined even if the key is not found.
        bool on = false;
        mpStylish->GetProps()->GetKeyValue(Symbol("Style Idles On"), on);
        return on;
    }

    Agent* mpStylish = nullptr;
};
