/*
 * Follows scenes from request to close and engine shutdown. RequestOpen, RequestAdd and
 * RequestRemove only queue work, and Scene::UpdateScenes carries it out, so tests check the open
 * list after that step. Script hooks and request texts count their runs in script globals, which
 * Global reads back. Later tests look at what a close keeps in the scene's records, how
 * CaptureAgentInfo and RestoreAgent move state between agent and record, and what is left after
 * GameEngine::Shutdown.
 */
#include "SceneFixture.h"

#include "common/ConsoleCapture.h"
#include "script/ScriptCalls.h"
#include "script/vm/VmApi.h"

namespace {

class SceneLifetimeTest : public SceneFixture {
protected:
    // A global of the script state as text ("" for nil).
    static std::string Global(const char* name) {
        // Needs a running script state; the tests that call this have not shut it down at that
        // point.
        lua_State* L = GetScriptState();
        lua_getfield(L, LUA_GLOBALSINDEX, name);
        // Gives null for nil, and numbers come out as text, so counters compare as "1". The
        // pointer is only good while the value is on the stack, hence the copy before the pop.
        const char* text = lua_tostring(L, -1);
        std::string value = text ? text : "";
        lua_pop(L, 1);
        return value;
    }

    // The order is that of the open list, which follows render priority, so the tests use it to
    // check order as well as presence.
    static std::vector<std::string> OpenNames() {
        std::vector<std::string> names;
        for (Scene* s = Scene::GetList().GetFirst(); s; s = Scene::GetList().GetNext(s))
            names.push_back(s->GetName().c_str());
        return names;
    }
};

TEST_F(SceneLifetimeTest, TwoOpensInOneFrameOpenTheSecondAfterHooksSeeTheFirst) {
    StartEngine();
    MakeScene("first.scene");
    MakeScene("second.scene");
    Run("seen = ''\n"
        "function EngineOnScenePreOpen(name) seen = seen .. '[' .. name .. ']' end\n"
        "opened = 0\n"
        "function EngineOnSceneOpenFinished(scene) opened = opened + 1 end\n");
    // The hook gets the name pending at the time of the call. Nothing is pending yet, so it adds
    // "[]"; the second call comes after the first request and adds "[first.scene]".
    Scene::NotifyPreOpen();
    Scene::RequestOpen(String("first.scene"), String());
    Scene::NotifyPreOpen();
    // Replaces the pending open, so first.scene never opens and the finish hook runs once, for
    // second.scene.
    Scene::RequestOpen(String("second.scene"), String("afterOpen = 1"));
    Scene::UpdateScenes();
    EXPECT_EQ(Global("seen"), "[][first.scene]");
    EXPECT_EQ(OpenNames(), (std::vector<std::string>{"second.scene"}));
    EXPECT_EQ(Global("opened"), "1");
    EXPECT_EQ(Global("afterOpen"), "1");
}

TEST_F(SceneLifetimeTest, AddsAreMergedAndAnOpenSceneOnlyRerunsTextAndHook) {
    StartEngine();
    Scene* base = MakeScene("base.scene");
    Scene* extra = MakeScene("extra.scene");
    AddRecord(extra, "ExtraAgent");
    Run("adds = 0\nfunction EngineOnSceneAddFinished(scene) adds = adds + 1 end\ntexts = 0\n");
    OpenNow("base.scene");
    Scene::RequestAdd(String("extra.scene"), String("texts = texts + 1"));
    // The same scene asked for twice before the step is one add: the hook and the text each run
    // once.
    Scene::RequestAdd(String("extra.scene"), String("texts = texts + 1"));
    Scene::UpdateScenes();
    EXPECT_EQ(OpenNames(), (std::vector<std::string>{"base.scene", "extra.scene"}));
    EXPECT_EQ(Global("adds"), "1");
    EXPECT_EQ(Global("texts"), "1");
    Agent* agent = Find("ExtraAgent");
    ASSERT_NE(agent, nullptr);

    // The scene is already open now. The text and the hook run again, but the agent must be the
    // same object as before.
    Scene::RequestAdd(String("extra.scene"), String("texts = texts + 1"));
    Scene::UpdateScenes();
    EXPECT_EQ(Global("adds"), "2");
    EXPECT_EQ(Global("texts"), "2");
    EXPECT_EQ(Find("ExtraAgent"), agent); // not opened again
    EXPECT_TRUE(base->IsActive());
}

TEST_F(SceneLifetimeTest, RemovalIgnoresCaseAndUnknownNamesDoNothing) {
    StartEngine();
    MakeScene("base.scene");
    MakeScene("extra.scene");
    OpenNow("base.scene");
    Scene::RequestAdd(String("extra.scene"), String());
    Scene::UpdateScenes();
    // An unknown name queued first must not stop the valid removal behind it.
    Scene::RequestRemove(String("nothere.scene"));
    Scene::RequestRemove(String("EXTRA.Scene"));
    Scene::UpdateScenes();
    EXPECT_EQ(OpenNames(), (std::vector<std::string>{"base.scene"}));
}

TEST_F(SceneLifetimeTest, AnUnresolvableOpenClosesEverythingWithoutHook) {
    StartEngine();
    MakeScene("base.scene");
    OpenNow("base.scene");
    Run("opened = 0\nfunction EngineOnSceneOpenFinished(scene) opened = opened + 1 end\n");
    {
        ConsoleCapture console;
        // The current scene is closed even though the new one cannot be found, so nothing stays
        // open and the finish hook does not run.
        OpenNow("missing.scene");
    }
    EXPECT_TRUE(OpenNames().empty());
    EXPECT_EQ(Global("opened"), "0");
    // The failed request is used up and is not tried again on the next step.
    EXPECT_TRUE(Scene::GetPendingOpenName().empty());
}

TEST_F(SceneLifetimeTest, OpensAndAddsWaitForAScriptStateRemovalsDoNot) {
    StartEngine();
    MakeScene("a.scene");
    MakeScene("b.scene");
    MakeScene("c.scene");
    OpenNow("a.scene");
    // Leaves the engine without a script state, which the open and the add need for their hooks
    // and texts.
    ScriptManagerShutdown();
    ASSERT_EQ(GetScriptState(), nullptr);
    Scene::RequestOpen(String("b.scene"), String());
    Scene::RequestAdd(String("c.scene"), String());
    Scene::RequestRemove(String("a.scene"));
    Scene::UpdateScenes();
    // Only the removal was carried out: a.scene is gone, while b.scene is still pending for a
    // later step.
    EXPECT_TRUE(OpenNames().empty());
    EXPECT_EQ(std::string(Scene::GetPendingOpenName().c_str()), "b.scene");
    Frame(); // the script update restarts the state; the next scene step opens
    Scene::UpdateScenes();
    // The waiting add survived too, and it runs after the open, so c.scene is not closed by it.
    EXPECT_EQ(OpenNames(), (std::vector<std::string>{"b.scene", "c.scene"}));
}

TEST_F(SceneLifetimeTest, EqualPrioritiesKeepEntryOrderAndAChangeMovesBehindEquals) {
    StartEngine();
    for (const char* name : {"p1.scene", "p2.scene", "p3.scene"})
        MakeScene(name);
    OpenNow("p1.scene");
    for (const char* name : {"p2.scene", "p3.scene"})
        Scene::RequestAdd(String(name), String());
    Scene::UpdateScenes();
    EXPECT_EQ(OpenNames(), (std::vector<std::string>{"p1.scene", "p2.scene", "p3.scene"}));
    // The value equals that of the others, yet setting it still takes p1 out and puts it back
    // behind its equals.
    Scene::FindOpenScene(String("p1.scene"))->SetRenderPriority(0);
    EXPECT_EQ(OpenNames(), (std::vector<std::string>{"p2.scene", "p3.scene", "p1.scene"}));
    // Lower values come first, so -1 puts p3 in front of the two at 0; the 5 below sends it to the
    // end.
    Scene::FindOpenScene(String("p3.scene"))->SetRenderPriority(-1);
    EXPECT_EQ(OpenNames(), (std::vector<std::string>{"p3.scene", "p2.scene", "p1.scene"}));
    Scene::FindOpenScene(String("p3.scene"))->SetRenderPriority(5);
    EXPECT_EQ(OpenNames(), (std::vector<std::string>{"p2.scene", "p1.scene", "p3.scene"}));
}

TEST_F(SceneLifetimeTest, ReopeningRestoresRuntimeValuesButDropsALoneRedundantVisibility) {
    StartEngine();
    Scene* scene = MakeScene("v.scene");
    AddRecord(scene, "Keeper");
    AddRecord(scene, "Plain");
    OpenNow("v.scene");
    // Gives Keeper a value of its own at run time, which the close has to carry over into its
    // record.
    Find("Keeper")->GetProps()->SetKeyValue(Symbol("Health"), 9);
    scene->Close();
    EXPECT_EQ(Find("Keeper"), nullptr);
    Scene::AgentInfo* keeper = scene->FindAgent(Symbol("Keeper"));
    Scene::AgentInfo* plain = scene->FindAgent(Symbol("Plain"));
    ASSERT_NE(keeper, nullptr);
    EXPECT_NE(keeper->mhAgentRuntimeProps.Get(), nullptr);
    // No handle info means that no set was kept at all. Keeper's set stays because Health is in
    // it.
    EXPECT_EQ(plain->mhAgentRuntimeProps.GetHandleObjectInfo(), nullptr); // only the redundant visibility

    OpenNow("v.scene");
    int32_t health = 0;
    // The agent is a new one made by the second open, so the 9 can only come from the set kept in
    // the record.
    EXPECT_TRUE(Find("Keeper")->GetProps()->GetKeyValue(Symbol("Health"), health, true));
    EXPECT_EQ(health, 9);
}

TEST_F(SceneLifetimeTest, TransientAgentsLeaveNoRecordWhenTheSceneCloses) {
    StartEngine();
    Scene* scene = MakeScene("t.scene");
    OpenNow("t.scene");
    // The last argument marks the agent as transient. While it lives it can be found like any
    // other; the close must take its record along.
    CreateAgentInScene(scene, String("Ghost"), Props("prop_class.prop"), Vector3(), Quaternion(), true);
    ASSERT_NE(Find("Ghost"), nullptr);
    scene->Close();
    EXPECT_EQ(scene->FindAgent(Symbol("Ghost")), nullptr);
    EXPECT_EQ(scene->GetAgentList().GetCount(), 0);
}

TEST_F(SceneLifetimeTest, ReferencedRecordsInheritAndAreUnlinkedAtClose) {
    StartEngine();
    Scene* lower = MakeScene("lower.scene");
    Scene* upper = MakeScene("upper.scene");
    // This key is set only in the lower scene's record, so finding it on the agent later proves
    // that the value was inherited.
    AddRecord(lower, "Shared")->mAgentSceneProps.SetKeyValue(Symbol("From Lower"), 4);
    Scene::AgentInfo* own = AddRecord(upper, "Shared");
    ASSERT_TRUE(upper->AddReferencedScene(lower->GetHandle()));
    EXPECT_FALSE(upper->AddReferencedScene(lower->GetHandle())); // once
    {
        ConsoleCapture console;
        // upper already refers to lower, so the link back would close a loop and is refused.
        EXPECT_FALSE(lower->AddReferencedScene(upper->GetHandle())); // a cycle
    }
    OpenNow("upper.scene");
    Agent* shared = Find("Shared");
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->IsReferenced());
    int32_t value = 0;
    EXPECT_TRUE(shared->GetProps()->GetKeyValue(Symbol("From Lower"), value, true));
    EXPECT_EQ(value, 4);
    // One lock belongs to the entry in upper's list of references, the other to lower being in use
    // while upper is open.
    EXPECT_GE(lower->GetHandleInfo()->mLockCount, 2); // the element's lock and the open scene's
    upper->Close();
    // After the close no parent of upper's own record may still carry flag 0x1, which marks the
    // link to the referenced record.
    for (const Handle<PropertySet>& parent : own->mAgentSceneProps.GetParentList())
        EXPECT_FALSE(parent->mPropertyFlags.Test(0x1));
    // Only the lock of the reference entry is left, as upper still refers to lower while closed.
    EXPECT_EQ(lower->GetHandleInfo()->mLockCount, 1);
}

// One flag value and the parts of the agent's state it should cover: 1 is placement with
// attachment, 2 is visibility, and 3 is both.
struct CaptureCase {
    const char* mName;
    int32_t mFlags;
    bool mPlacement;
    bool mVisibility;
};

TEST_F(SceneLifetimeTest, CaptureAndRestoreFollowTheirFlags) {
    const CaptureCase cases[] = {
        {"placement", 1, true, false},
        {"visibility", 2, false, true},
        {"both", 3, true, true},
    };
    StartEngine();
    for (const CaptureCase& c : cases) {
        SCOPED_TRACE(c.mName);
        // Each case gets a scene of its own, cap1.scene to cap3.scene, so no record carries state
        // over from the case before.
        const std::string name = std::string("cap") + std::to_string(c.mFlags) + ".scene";
        Scene* scene = MakeScene(name.c_str());
        AddRecord(scene, "Anchor", "prop_class.prop", Vector3{2, 0, 0});
        Scene::AgentInfo* record = AddRecord(scene, "Mover");
        OpenNow(name.c_str());
        Agent* mover = Find("Mover");
        mover->GetNode()->mLocalXform.mTrans = Vector3{0, 3, 0};
        mover->GetNode()->Invalidate();
        mover->GetNode()->AttachTo(Find("Anchor")->GetNode(), false);
        // Position, parent and visibility have all changed by now, so the flags alone decide what
        // reaches the record.
        mover->SetHidden(true);
        scene->CaptureAgentInfo(mover, c.mFlags);

        Vector3 stored;
        record->mAgentSceneProps.GetKeyValue(Agent::kStartPositionKey, stored, false);
        // With flag 2 the record keeps its start at the origin, so y is 0 and the comparison gives
        // false, as the case expects.
        EXPECT_EQ(stored.y == 3.0f, c.mPlacement);
        bool attached = false;
        record->mAgentSceneProps.GetKeyValue(Agent::kAttachedKey, attached, false);
        EXPECT_EQ(attached, c.mPlacement);
        // Starts as true, so a missing key reads as visible. Likewise attached starts as false
        // above, and neither default can pass for a captured change.
        bool visible = true;
        record->mAgentSceneProps.GetKeyValue(Agent::kStartVisibilityKey, visible, false);
        EXPECT_EQ(!visible, c.mVisibility);

        // Restore puts the stored state back after changes.
        mover->GetNode()->Detach(false);
        mover->GetNode()->mLocalXform.mTrans = Vector3();
        mover->GetNode()->Invalidate();
        mover->SetHidden(false);
        // Must bring back just what was captured. With flag 2 the agent is hidden again but stays
        // at the origin without a parent.
        scene->RestoreAgent(mover, c.mFlags);
        EXPECT_EQ(mover->GetNode()->GetParent() == Find("Anchor")->GetNode(), c.mPlacement);
        EXPECT_EQ(mover->GetNode()->mLocalXform.mTrans.y == 3.0f, c.mPlacement);
        EXPECT_EQ(mover->IsHidden(), c.mVisibility);
        // Closing removes Anchor and Mover, so that Find in the next case cannot return agents of
        // this one.
        scene->Close();
    }
}

TEST_F(SceneLifetimeTest, HighFlagsReachTheReferencedRecord) {
    StartEngine();
    Scene* lower = MakeScene("low.scene");
    Scene* upper = MakeScene("up.scene");
    // Only the lower scene has a record for Shared; upper gets its agent through the reference.
    AddRecord(lower, "Shared", "prop_class.prop", Vector3{7, 0, 0});
    upper->AddReferencedScene(lower->GetHandle());
    OpenNow("up.scene");
    Agent* shared = Find("Shared");
    ASSERT_NE(shared, nullptr);
    shared->GetNode()->mLocalXform.mTrans = Vector3{1, 1, 1};
    shared->GetNode()->Invalidate();
    // With the high flags the placement is taken from the referenced record, so x goes from 1 back
    // to 7.
    upper->RestoreAgent(shared, Scene::kReferencedRecordFlags | Scene::kPlacementFlag);
    EXPECT_EQ(shared->GetNode()->mLocalXform.mTrans.x, 7.0f);

    // Capture with high flags writes into the first parent of the record's scene set.
    shared->GetNode()->mLocalXform.mTrans = Vector3{0, 0, 9};
    shared->GetNode()->Invalidate();
    upper->CaptureAgentInfo(shared, Scene::kReferencedRecordFlags | Scene::kPlacementFlag);
    Vector3 stored;
    // Read straight from the lower scene's record: the z of 9 must have been written there, not
    // just into upper's.
    lower->FindAgent(Symbol("Shared"))->mAgentSceneProps.GetKeyValue(Agent::kStartPositionKey, stored, false);
    EXPECT_EQ(stored.z, 9.0f);
}

TEST_F(SceneLifetimeTest, MoveAgentInfoBeforeReordersRecords) {
    StartEngine();
    Scene* scene = MakeScene("o.scene");
    for (const char* name : {"A", "B", "C"})
        AddRecord(scene, name);
    // Turns A, B, C into C, A, B. The two calls after it must leave that order alone.
    scene->MoveAgentInfoBefore(String("C"), String("A"));
    scene->MoveAgentInfoBefore(String("B"), String("B")); // itself: nothing
    scene->MoveAgentInfoBefore(String("B"), String("a")); // names compare exactly: nothing
    std::vector<std::string> order;
    for (Scene::AgentInfo* info = scene->GetAgentList().GetFirst(); info; info = scene->GetAgentList().GetNext(info))
        order.push_back(info->mAgentName.c_str());
    EXPECT_EQ(order, (std::vector<std::string>{"C", "A", "B"}));
}

TEST_F(SceneLifetimeTest, DeletionRequestsDuringACloseAreRefused) {
    StartEngine();
    Scene* scene = MakeScene("x.scene");
    AddRecord(scene, "Victim");
    OpenNow("x.scene");
    Agent* victim = Find("Victim");
    // Set by hand to put the scene in the state it has in the middle of a close, without closing
    // it.
    scene->mbClosing = true;
    ConsoleCapture console;
    EXPECT_FALSE(scene->QueueAgentDeletion(victim));
    // Put back so that the scene can be closed as usual at teardown.
    scene->mbClosing = false;
}

TEST_F(SceneLifetimeTest, ShutdownAndResetWithAnOpenSceneLeaveNoAgentNodeOrScene) {
    StartEngine();
    Scene* scene = MakeScene("end.scene");
    AddRecord(scene, "One");
    AddRecord(scene, "Two");
    OpenNow("end.scene");
    // Links nodes of two agents, so shutdown has to take down a tree that spans both.
    Find("One")->GetNode()->AttachTo(Find("Two")->GetNode(), false);
    // A weak pointer does not keep the agent alive, so null after the shutdown shows that the
    // object itself is gone and not merely off the lists.
    WeakPtr<Agent> one(Find("One"));
    GameEngine::Shutdown();
    EXPECT_EQ(Agent::GetList().GetCount(), 0);
    // New agents are kept in a list of their own, so an empty main list alone would not prove that
    // none are left.
    EXPECT_EQ(Agent::GetNewList().GetCount(), 0);
    EXPECT_TRUE(Scene::GetList().IsEmpty());
    EXPECT_EQ(one.Get(), nullptr);

    // Started again (the second half of a reset), the templates and scenes work as before.
    ASSERT_TRUE(Start());
    Frame();
    EXPECT_EQ(Agent::GetList().GetCount(), 0);
    // Made afresh for the second run of the engine, before any record refers to it by name.
    MakeClassSet("prop_class.prop", {Template(eModuleRenderable)});
    Scene* again = MakeScene("again.scene");
    AddRecord(again, "Three");
    OpenNow("again.scene");
    EXPECT_NE(Find("Three"), nullptr);
}

} // namespace
