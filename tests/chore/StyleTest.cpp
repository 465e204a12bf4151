// The agent acting style and the acting script rows (style switches, mood idles, slot defaults).
#include "chore/ActingFixture.h"
#include "animation/TextValues.h"

#include "chore/IdleSlotDefaults.h"
#include "engine/ScriptChunkRun.h"

using StyleTest = StyleFixture;

class ActingScriptTest : public StyleFixture {
protected:
    static std::string RunOne(const std::string& code) { return RunScriptChunkOne(code); }
};

// Only agents of the style template get a style; without persistent behaviour and without a driver
// a hand-set idle does nothing.
TEST_F(StyleTest, StylesFollowTheTemplateAndTheSwitches) {
    EXPECT_EQ(Style::GetForAgent(mpHero), nullptr);
    MakeStylish(false);
    SetOn(true);
    Set("Style Guide", String("Hero"));
    Set("Style Idle", String("calm"));
    EXPECT_EQ(Current("Stylish"), nullptr);
}

// With persistent behaviour at set-up the slot keys apply at once: class, "class (group)", resources
// by lower-case extension, other cases and empty names stop; a user idle key names the idle.
TEST_F(StyleTest, PersistentSlotsApplyIdleNames) {
    MakeStylish(true);
    SetOn(true);
    Set("Style Guide", String("Hero"));
    struct Row {
        const char* mpIdle;
        int32_t mKind;       // 0: no current status; else its kind
        const char* mpGroup; // class statuses: the group's name
        bool mbStopped;      // the current status is stopping or finished
    };
    const Row rows[] = {
        {"calm", PaletteClassStatus::eKindClass, "Default", false},
        {"calm (Restless)", PaletteClassStatus::eKindClass, "Restless", false},
        {" calm(restless) ", PaletteClassStatus::eKindClass, "Restless", false},
        {"NOD.ANM", PaletteClassStatus::eKindClass, nullptr, true},
        {"nod.anm", PaletteClassStatus::eKindResource, nullptr, false},
        {"calm", PaletteClassStatus::eKindClass, "Default", false},
        {"", PaletteClassStatus::eKindClass, "Default", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mpIdle);
        Set("Style Idle", String(row.mpIdle));
        Frame(0.01);
        Frame(0.1);
        PaletteClassStatus* status = Current("Stylish");
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->mStatusKind, row.mKind);
        if (row.mpGroup && !row.mbStopped) {
            EXPECT_EQ(status->GetGroup()->mName, String(row.mpGroup));
        }
        EXPECT_EQ(status->mState == PaletteClassStatus::eFadingOut || status->mState == PaletteClassStatus::eFinished,
                  row.mbStopped);
    }
    Set("User Idle 1", String("calm (Restless)"));
    Set("Style Idle", String("User Idle 1"));
    EXPECT_EQ(Current("Stylish")->GetGroup()->mName, String("Restless"));
    // The same guide again does not refresh; slot 5 keeps no status.
    Set("Style Idle5", String("calm"));
    PaletteClassStatus* none = nullptr;
    EXPECT_FALSE(PaletteClassMonitor::GetCurrentStatus(5, String("Stylish"), none));
}

// The base idle: priority -999, in over 0.5 s, looping; switching the idles off fades it out over 1.5 s.
TEST_F(StyleTest, BaseIdleFollowsTheSwitch) {
    MakeStylish(false);
    AnimOrChore base;
    base.SetFromName(String("nod.anm"));
    mpStylish->GetProps()->SetKeyValue(Symbol("Style Base Idle"), base);
    SetOn(true);
    Style* style = Style::GetForAgent(mpStylish);
    Ptr<PlaybackController> controller(style->GetBaseIdleController());
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->GetPriority(), -999);
    EXPECT_TRUE(controller->mFlags & PlaybackController::eLooping);
    Frame(0.01);
    PlayFor(0.25);
    EXPECT_NEAR(controller->GetContribution(), 0.5f, 0.02f);
    PlayFor(0.3);
    SetOn(false);
    EXPECT_EQ(style->GetBaseIdleController(), nullptr);
    PlayFor(0.75);
    EXPECT_NEAR(controller->GetContribution(), 0.5f, 0.02f);
}

// A style-idle value drives "Style Idle2" through the animation manager; when its controller ends
// and the slot's idle was requested outside a dialog, the idles turn off; under a dialog nothing
// changes. Manual control keeps "Style Idles On" as it is.
TEST_F(StyleTest, StyleIdleValuesDriveTheirSlot) {
    struct Row {
        int32_t mDialog;
        bool mbManual;
        bool mbOnAfter;
    };
    const Row rows[] = {{-1, false, false}, {12, false, true}, {-1, true, true}};
    int32_t i = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(i);
        FixedDialog dialog;
        dialog.mId = row.mDialog;
        ScopedServiceGroup<DialogServices> scoped(dialog);
        const std::string name = "Mood" + std::to_string(i);
        MakeStylish(true, row.mbManual, name.c_str());
        SetOn(true);
        Set("Style Guide2", String("Hero"));
        auto* animation = new Animation();
        const std::string animName = "mood" + std::to_string(i++) + ".anm";
        animation->mName = Symbol(animName.c_str());
        animation->mLength = 1.0f;
        auto* track = new KeyframedValue<String>(Symbol("Style Idle2"));
        track->SetValueKind(eValueKindProperty);
        track->mFlags |= kAnimValueStyleIdle;
        track->AddKey(0.0f, String("calm (Restless)"));
        animation->AddValue(track);
        ObjectCache::Get()->AddObject(String(animName.c_str()), animation, GetTypeDescription<Animation>());
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->SetLength(1.0f);
        AnimationManager::GetForAgent(mpStylish, true)
            ->ApplyAnimation(controller.Get(), animation, AnimationManager::kAllTargets);
        controller->Play();
        Frame();
        PaletteClassStatus* status = Current(name.c_str(), 2);
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->mOwnerID, row.mDialog);
        EXPECT_EQ(status->GetGroup()->mName, String("Restless"));
        controller->Kill();
        controller = nullptr;
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(IdlesOn(), row.mbOnAfter);
        Frame();
        PaletteClassMonitor::ResetAll();
    }
}

// The switches: manual control off after on leaves persistent behaviour on.
TEST_F(ActingScriptTest, StyleSwitches) {
    RunOne("StyleIdleUsePersistentBehavior()");
    EXPECT_TRUE(Style::GetPersistentBehavior());
    Style::SetPersistentBehavior(false);
    RunOne("StyleIdleSetManualControl(true)");
    EXPECT_TRUE(Style::GetManualControl());
    EXPECT_TRUE(Style::GetPersistentBehavior());
    RunOne("StyleIdleSetManualControl(false)");
    EXPECT_FALSE(Style::GetManualControl());
    EXPECT_TRUE(Style::GetPersistentBehavior());
}

// Mood idles: the group by name ignoring case, or the default group for ""; a missing idle resource,
// class or group answers false and changes nothing.
TEST_F(ActingScriptTest, StyleGuideSetMoodGroupIdle) {
    struct Row {
        const char* mpCall;
        const char* mpAnswer;
        const ActingPaletteGroup* mpGroup; // null: nothing changes
    };
    const Row rows[] = {
        {"StyleGuideSetMoodGroupIdle('Hero', 'calm', 'RESTLESS', 'nod.anm')", "true", mpRestless},
        {"StyleGuideSetMoodGroupIdle('Hero.style', 'calm', '', 'wave.anm')", "true", mpCalm->GetDefaultPaletteGroup()},
        {"StyleGuideSetMoodGroupIdle('Hero', 'calm', 'Restless', 'absent.anm')", "false", nullptr},
        {"StyleGuideSetMoodGroupIdle('Hero', 'nothing', '', 'nod.anm')", "false", nullptr},
        {"StyleGuideSetMoodGroupIdle('Hero', 'calm', 'Sulky', 'nod.anm')", "false", nullptr},
        {"StyleGuideSetMoodGroupIdle('Nobody', 'calm', '', 'nod.anm')", "false", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mpCall);
        const String restlessBefore = mpRestless->mIdle.GetName();
        const String defaultBefore = mpCalm->GetDefaultPaletteGroup()->mIdle.GetName();
        EXPECT_EQ(RunOne(std::string("return ") + row.mpCall), row.mpAnswer);
        if (row.mpGroup) {
            std::string expected = row.mpCall;
            expected = expected.substr(expected.rfind(", '") + 3);
            expected = expected.substr(0, expected.find('\''));
            EXPECT_EQ(row.mpGroup->mIdle.GetName(), String(expected.c_str()));
        } else {
            EXPECT_EQ(mpRestless->mIdle.GetName(), restlessBefore);
            EXPECT_EQ(mpCalm->GetDefaultPaletteGroup()->mIdle.GetName(), defaultBefore);
        }
    }
}

// Slot defaults through scripts: the record in the preferences, changed in place; words ignore case;
// a key of another type hides a parent's record; integers truncate.
TEST_F(ActingScriptTest, IdleSlotDefaultsRows) {
    const Symbol key("Idle Defaults: Idle Slot 1");
    Handle<PropertySet> parent = MakeClassSet("idle_prefs_parent.prop", {}, "");
    parent->SetKeyValue(key, IdleSlotDefaults());
    ASSERT_TRUE(Prefs().AddParent(parent, false));
    IdleSlotDefaults* record = GetIdleSlotDefaults(2);
    ASSERT_NE(record, nullptr);
    RunOne("d = IdleGetSlotDefaults('Idle Defaults: Idle Slot 1')");
    RunOne("IdleSetSlotDefaultsTransitionStyle(d, 'OUT', 'Linear')");
    EXPECT_EQ(record->mTransitionOutDefault.mTransitionStyle, 3);
    RunOne("IdleSetSlotDefaultsTransitionStyle(d, 'in', 'immediate')");
    EXPECT_EQ(record->mTransitionInDefault.mTransitionStyle, 2);
    RunOne("IdleSetSlotDefaultsTransitionStyle(d, 'transition', 'bounce')");
    EXPECT_EQ(record->mTransitionDefault.mTransitionStyle, 4);
    RunOne("IdleSetSlotDefaultsTransitionTime(d, 'Transition', 1.5)");
    EXPECT_EQ(record->mTransitionDefault.mTransitionTime, 1.5f);
    RunOne("IdleSetSlotDefaultsTransitionTime(d, 'inbound', 9)");
    EXPECT_EQ(record->mTransitionInDefault.mTransitionTime, 0.25f);
    RunOne("IdleSetSlotDefaultsBasePriority(d, 2.7)");
    EXPECT_EQ(record->mBasePriority, 2);
    RunOne("IdleSetSlotDefaultsFriendlyName(d, 'Talk')");
    EXPECT_EQ(record->mSlotFriendlyName, Symbol("Talk"));
    RunOne("e = IdleGetSlotDefaults('Idle Defaults: Idle Slot 1') IdleSetSlotDefaultsBasePriority(e, 40)");
    EXPECT_EQ(RunOne("return e == d"), "true");
    EXPECT_EQ(record->mBasePriority, 40);
    RunOne("IdleSetSlotDefaultsBasePriority(7, 41)");
    EXPECT_EQ(record->mBasePriority, 40);

    EngineLog::Lines().clear();
    Prefs().SetKeyValue(key, int32_t(3));
    EXPECT_EQ(RunOne("return IdleGetSlotDefaults('Idle Defaults: Idle Slot 1')"), "nil");
    EXPECT_EQ(RunOne("return IdleGetSlotDefaults('No Such Slot')"), "nil");
    Prefs().RemoveKey(key, true);
    Prefs().RemoveParent(parent, 0);
    RunOne("d = nil e = nil");
}
