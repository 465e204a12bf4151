/*
 * Follows agents through their life in a scene: creation from records or by direct call, set-up
 * when the scene opens, attachment, hiding, renaming and destruction. Most tests start the engine,
 * make a scene, add records with their start keys and only then open it, because set-up reads
 * those keys at that point. Property sets are looked up in the object cache by their composed
 * names, which shows that the scene, the agent and the cache agree. Some effects wait for a later
 * pass: queued deletions for UpdateScenes, and key changes for ProcessPendingCallbacks.
 */
#include "SceneFixture.h"

#include "common/ConsoleCapture.h"
#include "meta/RuntimePropertySets.h"
#include "scene/AgentModules.h"
#include "scene/AgentModuleSetupRecorder.h"
#include "script/ScriptCalls.h"
#include "script/vm/VmApi.h"

#include <cmath>

namespace {

class AgentTest : public SceneFixture {};

const Symbol kVisible("Runtime: Visible");

// Null covers both a name the cache does not know and one whose info has no object loaded. The
// cast does not check the type, so only names of property sets may be passed.
PropertySet* CachedSet(const char* name) {
    HandleObjectInfo* info = ObjectCache::Get()->FindObjectInfo(String(name));
    return info && !ObjectCache::Get()->IsEmptyInfo(info) ? static_cast<PropertySet*>(info->GetObject()) : nullptr;
}

TEST_F(AgentTest, SetsOfTheChainAreNamedFlaggedAndChained) {
    StartEngine();
    Scene* scene = MakeScene("s.scene");
    AddRecord(scene, "Crate");
    OpenNow("s.scene");
    // The last argument makes the agent transient. Its runtime set must then carry flag 0x200,
    // while the runtime set of "Crate", made from a record, must not.
    CreateAgentInScene(scene, String("Temp"), Props("prop_class.prop"), Vector3(), Quaternion(), true);
    Agent* crate = Find("Crate");
    ASSERT_NE(crate, nullptr);
    PropertySet* agentSet = CachedSet("\"Crate:Crate\" Agent Properties");
    ASSERT_EQ(agentSet, crate->GetProps());
    // The mask joins the bits 0x20000, 0x8000, 0x200 and 0x80. Comparing the masked value with the
    // mask demands all four and ignores any other flag.
    EXPECT_EQ(uint32_t(agentSet->mPropertyFlags.mFlags) & 0x28280u, 0x28280u);
    EXPECT_TRUE(crate->mAgentTransientProps.mPropertyFlags.Test(0x80000));
    EXPECT_STREQ(crate->mAgentTransientProps.GetName(), "\"Crate:s.scene\" transient Properties");
    PropertySet* runtime = CachedSet("\"Crate:s.scene\" Runtime Properties");
    ASSERT_EQ(runtime, crate->GetRuntimeProperties().Get());
    EXPECT_FALSE(runtime->mPropertyFlags.Test(0x200));
    EXPECT_TRUE(crate->GetSceneProperties()->mPropertyFlags.Test(0x1));
    EXPECT_TRUE(Find("Temp")->GetRuntimeProperties()->mPropertyFlags.Test(0x200));

    // Keys resolve down the chain; an unknown key written through the agent set lands in the
    // runtime set.
    int32_t classKey = 0;
    // The key is not in the agent's own set. The last argument lets the search go on through the
    // parents, where the class set supplies the 7.
    EXPECT_TRUE(agentSet->GetKeyValue(Symbol("Class Key"), classKey, true));
    EXPECT_EQ(classKey, 7);
    EXPECT_TRUE(agentSet->SetKeyValue(Symbol("Fresh Key"), 5));
    EXPECT_TRUE(runtime->ExistKey(Symbol("Fresh Key"), false));
    EXPECT_FALSE(agentSet->ExistKey(Symbol("Fresh Key"), false));
    EXPECT_EQ(crate->GetClassProperties().size(), 1u);
    EXPECT_EQ(crate->GetBaseSceneProperties().Get(), crate->GetSceneProperties().Get());
}

TEST_F(AgentTest, AgentsOfAnUnopenedSceneWaitThenSetUpInCreationOrder) {
    StartEngine();
    Scene* scene = MakeScene("w.scene");
    std::vector<std::string> order;
    // The set-up with index 0 runs once for each agent, so one name per agent is noted. "B" is
    // created before "A" so that creation order can't be mistaken for alphabetical order.
    SetAgentModuleSetupRecorderForTests([&](int32_t index, const char*, Agent* agent, bool) {
        if (index == 0)
            order.push_back(agent->GetName().c_str());
    });
    {
        ConsoleCapture console;
        CreateAgentInScene(scene, String("B"), Props("prop_class.prop"), Vector3(), Quaternion(), false);
        CreateAgentInScene(scene, String("A"), Props("prop_class.prop"), Vector3(), Quaternion(), false);
    }
    EXPECT_TRUE(order.empty());
    // Until the scene opens, the agents sit in the new list with no callback on their property
    // sets. Open must set them up and leave the list empty.
    EXPECT_EQ(Find("A")->GetProps()->GetKeyCallbackRecordCount(), 0);
    EXPECT_EQ(Agent::GetNewList().GetCount(), 2);
    scene->Open();
    EXPECT_EQ(order, (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(Agent::GetNewList().GetCount(), 0);
    // The recorder refers to the local variable "order", so it is removed before that goes out of
    // scope.
    SetAgentModuleSetupRecorderForTests(nullptr);
}

TEST_F(AgentTest, SetupCallbacksRunOncePerAgentAndErrorsStopNoOther) {
    StartEngine();
    // The first call counts itself and then fails by indexing nil. The count can reach 3 only if
    // that error does not keep the other two agents from their callbacks.
    Run("setupCalls = 0\n"
        "function OnSetupAgent(agent)\n"
        "  setupCalls = setupCalls + 1\n"
        "  if setupCalls == 1 then local x = nil; x.fail = 1 end\n"
        "end\n");
    AddAgentSetupCallback(ScriptRefGlobalFunction(String("OnSetupAgent")));
    Scene* scene = MakeScene("c.scene");
    AddRecord(scene, "One");
    AddRecord(scene, "Two");
    AddRecord(scene, "Three");
    OpenNow("c.scene");
    // All three agents are already set up, so this extra pass must find nothing to do; a repeated
    // callback would push the count past 3.
    Agent::ProcessPendingAgents();
    Run("setupCallsSeen = setupCalls");
    lua_State* L = GetScriptState();
    lua_getfield(L, LUA_GLOBALSINDEX, "setupCallsSeen");
    EXPECT_EQ(lua_tonumber(L, -1), 3.0);
    // The value fetched above is taken off again, so the shared script state keeps its stack
    // level.
    lua_pop(L, 1);
}

struct AttachCase {
    const char* mName;
    bool mTransient;
    const char* mTarget;
    const char* mNode;
    bool mExpectAttached;
    bool mExpectErased;
};

// Only the first case attaches. An agent that names itself as target has the key emptied, so the
// attempt is not repeated. A transient agent, an unknown node and an unknown agent stay unattached
// but keep their keys.
TEST_F(AgentTest, SetupAttachmentFollowsTheStartKeys) {
    const AttachCase cases[] = {
        {"attached", false, "Base", "Base", true, false},
        {"self target erased", false, "Mover", "Mover", false, true},
        {"transient never", true, "Base", "Base", false, false},
        {"missing node", false, "Base", "Nowhere", false, false},
        {"missing agent", false, "Ghost", "Ghost", false, false},
    };
    StartEngine();
    for (const AttachCase& c : cases) {
        SCOPED_TRACE(c.mName);
        // The position in the table gives each case its own scene name, from "att0.scene" to
        // "att4.scene".
        const std::string sceneName = std::string("att") + std::to_string(&c - cases) + ".scene";
        Scene* scene = MakeScene(sceneName.c_str());
        AddRecord(scene, "Base", "prop_class.prop", Vector3{1, 0, 0});
        Scene::AgentInfo* mover = AddRecord(scene, "Mover", "prop_class.prop", Vector3{0, 2, 0});
        PropertySet& keys = mover->mAgentSceneProps;
        keys.SetKeyValue(Agent::kTransientKey, c.mTransient);
        keys.SetKeyValue(Agent::kAttachedKey, true);
        keys.SetKeyValue(Agent::kAttachAgentKey, String(c.mTarget));
        keys.SetKeyValue(Agent::kAttachNodeKey, Symbol(c.mNode));
        // The transient agent is created before the scene opens and shares its name with the
        // record, whose keys still ask for an attachment.
        if (c.mTransient)
            CreateAgentInScene(scene, String("Mover"), Props("prop_class.prop"), Vector3{0, 2, 0}, Quaternion(), true);
        OpenNow(sceneName.c_str());
        Agent* agent = Find("Mover");
        ASSERT_NE(agent, nullptr);
        Node* parent = agent->GetNode()->GetParent();
        EXPECT_EQ(parent != nullptr, c.mExpectAttached);
        if (c.mExpectAttached) {
            EXPECT_EQ(parent, Find("Base")->GetNode());
            // The start position became relative to the node.
            EXPECT_NEAR(agent->GetWorldPosition().x, 1.0f, 1e-6f);
            // "Base" stands at (1, 0, 0) and "Mover" starts at (0, 2, 0) relative to it, so its
            // world position is (1, 2, 0). Without the attachment x would be 0.
            EXPECT_NEAR(agent->GetWorldPosition().y, 2.0f, 1e-6f);
        }
        // The text starts non-empty, so it can end up empty only if the lookup really writes an
        // empty string into it.
        String target("unchanged");
        keys.GetKeyValue(Agent::kAttachAgentKey, target, true);
        EXPECT_EQ(target.empty(), c.mExpectErased);
        // Each case uses the names "Base" and "Mover" again, so the scene is closed before Find is
        // asked for them in the next one.
        scene->Close();
    }
}

TEST_F(AgentTest, MutualAttachmentIsRefused) {
    StartEngine();
    Scene* scene = MakeScene("m.scene");
    Scene::AgentInfo* p = AddRecord(scene, "P");
    Scene::AgentInfo* q = AddRecord(scene, "Q");
    // Each record names the other agent as its target, so whichever is set up second would hang
    // its new parent below itself.
    for (auto [record, target] : {std::pair{p, "Q"}, std::pair{q, "P"}}) {
        record->mAgentSceneProps.SetKeyValue(Agent::kAttachedKey, true);
        record->mAgentSceneProps.SetKeyValue(Agent::kAttachAgentKey, String(target));
        record->mAgentSceneProps.SetKeyValue(Agent::kAttachNodeKey, Symbol(target));
    }
    {
        ConsoleCapture console;
        OpenNow("m.scene");
    }
    Node* pNode = Find("P")->GetNode();
    Node* qNode = Find("Q")->GetNode();
    // One of the two attaches; the other would close a cycle and stays where it is.
    EXPECT_TRUE((pNode->GetParent() == qNode) != (qNode->GetParent() == pNode));
}

TEST_F(AgentTest, HidingTheSceneAgentHidesTheScene) {
    StartEngine();
    Scene* scene = MakeScene("h.scene");
    // The record has the same name as the scene and the scene template as its class; GetSceneAgent
    // then returns this agent.
    AddRecord(scene, "h.scene", "module_scene.prop");
    AddRecord(scene, "Other");
    OpenNow("h.scene");
    Agent* sceneAgent = scene->GetSceneAgent();
    ASSERT_NE(sceneAgent, nullptr);
    sceneAgent->SetHidden(true);
    EXPECT_TRUE(scene->IsHidden());
    bool visible = true;
    sceneAgent->GetProps()->GetKeyValue(kVisible, visible, true);
    EXPECT_FALSE(visible);
    sceneAgent->SetHidden(false);
    EXPECT_FALSE(scene->IsHidden());
    // Only the scene agent passes its state on to the scene. Hiding any other agent must leave the
    // scene visible.
    Find("Other")->SetHidden(true);
    EXPECT_FALSE(scene->IsHidden());

    // Writing the key reaches the agent at the next callback pass.
    Find("Other")->GetProps()->SetKeyValue(kVisible, true);
    // The agent learns of a changed key through a callback, and that is held back until this pass.
    // Checking IsHidden before it would not show the new value.
    PropertySet::ProcessPendingCallbacks();
    EXPECT_FALSE(Find("Other")->IsHidden());
}

// Hiding what is attached walks an attached agent's own inner nodes (a joint, say) as that
// agent's, reaching an agent hung on such a node, and ends.
TEST_F(AgentTest, HidingAttachmentsWalksTheInnerNodesOfAttachedAgents) {
    StartEngine();
    Scene* scene = MakeScene("a.scene");
    for (const char* name : {"Body", "Arm", "Ring", "Loose"})
        AddRecord(scene, name);
    OpenNow("a.scene");
    Agent* body = Find("Body");
    Agent* arm = Find("Arm");
    Agent* ring = Find("Ring");
    ASSERT_TRUE(body && arm && ring && Find("Loose"));
    // Arm on Body; a joint of Arm's own below its node; Ring on that joint.
    ASSERT_TRUE(arm->GetNode()->AttachTo(body->GetNode(), false));
    Ptr<Node> joint(Node::Create());
    // The joint is a node of its own but belongs to Arm, so the walk meets the same agent twice on
    // its way down to Ring.
    joint->SetAgent(arm);
    ASSERT_TRUE(joint->AttachTo(arm->GetNode(), false));
    ASSERT_TRUE(ring->GetNode()->AttachTo(joint.Get(), false));

    // Passing true hides the attached agents and false shows them again, the reverse of what the
    // method's name suggests. Body itself is left alone in both calls.
    body->SetAttachedAgentsVisible(true, nullptr);
    EXPECT_TRUE(arm->IsHidden());
    EXPECT_TRUE(ring->IsHidden());
    EXPECT_FALSE(body->IsHidden());
    EXPECT_FALSE(Find("Loose")->IsHidden());
    body->SetAttachedAgentsVisible(false, nullptr);
    EXPECT_FALSE(arm->IsHidden());
    EXPECT_FALSE(ring->IsHidden());
    // The test made this joint, so it takes it off Arm's node before the Ptr goes out of scope.
    joint->Detach(false);
}

TEST_F(AgentTest, RenameKeepsTheRuntimeSetAndRewritesAttachKeys) {
    StartEngine();
    Scene* scene = MakeScene("r.scene");
    AddRecord(scene, "Old");
    Scene::AgentInfo* child = AddRecord(scene, "Child");
    child->mAgentSceneProps.SetKeyValue(Agent::kAttachedKey, true);
    child->mAgentSceneProps.SetKeyValue(Agent::kAttachAgentKey, String("Old"));
    child->mAgentSceneProps.SetKeyValue(Agent::kAttachNodeKey, Symbol("Old"));
    OpenNow("r.scene");
    Agent* agent = Find("Old");
    PropertySet* runtime = agent->GetRuntimeProperties().Get();
    runtime->SetKeyValue(Symbol("Health"), 3);

    scene->RenameAgent(agent, String("New"));
    EXPECT_EQ(Find("Old"), nullptr);
    EXPECT_EQ(Find("New"), agent);
    EXPECT_EQ(agent->GetNode()->mName, Symbol("New"));
    // The rename keeps the same runtime set object and only moves it to a new cache name. Values
    // such as "Health" stay with it, and pointers to the set remain valid.
    EXPECT_EQ(agent->GetRuntimeProperties().Get(), runtime);
    EXPECT_EQ(CachedSet("\"New:r.scene\" Runtime Properties"), runtime);
    EXPECT_EQ(CachedSet("\"Old:r.scene\" Runtime Properties"), nullptr);
    EXPECT_NE(scene->FindAgent(Symbol("New")), nullptr);
    EXPECT_EQ(scene->FindAgent(Symbol("Old")), nullptr);
    String target;
    // The keys are read from the child's record in the scene and not from its live agent, so the
    // new name also holds when the scene is opened again.
    child->mAgentSceneProps.GetKeyValue(Agent::kAttachAgentKey, target, false);
    EXPECT_STREQ(target.c_str(), "New");
    Symbol node;
    child->mAgentSceneProps.GetKeyValue(Agent::kAttachNodeKey, node, false);
    EXPECT_EQ(node, Symbol("New"));
}

TEST_F(AgentTest, DestroyLeavesAttachedAgentsInTheirWorldPlace) {
    StartEngine();
    Scene* scene = MakeScene("d.scene");
    AddRecord(scene, "Root", "prop_class.prop", Vector3{5, 0, 0});
    AddRecord(scene, "Middle", "prop_class.prop", Vector3{0, 1, 0});
    AddRecord(scene, "Leaf", "prop_class.prop", Vector3{0, 0, 2});
    OpenNow("d.scene");
    Agent* root = Find("Root");
    Agent* middle = Find("Middle");
    Agent* leaf = Find("Leaf");
    // With false the child keeps its local position and the parent's is added to it. Leaf's own x
    // is 0, so the 5 checked below comes from Root, two steps up.
    middle->GetNode()->AttachTo(root->GetNode(), false);
    leaf->GetNode()->AttachTo(middle->GetNode(), false);
    const Vector3 before = leaf->GetWorldPosition();
    EXPECT_NEAR(before.x, 5.0f, 1e-6f);

    ASSERT_TRUE(scene->QueueAgentDeletion(middle));
    // Queuing an agent that is already waiting answers true as well, but it must still be
    // destroyed only once. Nothing is removed until UpdateScenes runs.
    EXPECT_TRUE(scene->QueueAgentDeletion(middle)); // queued once
    Scene::UpdateScenes();
    EXPECT_EQ(Find("Middle"), nullptr);
    EXPECT_EQ(scene->FindAgent(Symbol("Middle")), nullptr);
    // Leaf moves up to Root, the parent of the destroyed agent, and its local position must take
    // in Middle's offset for the world position to stay the same.
    EXPECT_EQ(leaf->GetNode()->GetParent(), root->GetNode());
    const Vector3 after = leaf->GetWorldPosition();
    EXPECT_NEAR(after.x, before.x, 1e-5f);
    EXPECT_NEAR(after.y, before.y, 1e-5f);
    EXPECT_NEAR(after.z, before.z, 1e-5f);
    // The agent set is emptied and gone from the cache.
    EXPECT_EQ(CachedSet("\"Middle:Middle\" Agent Properties"), nullptr);
}

TEST_F(AgentTest, AnAgentQueuedTwiceOrDestroyedMeanwhileIsSkipped) {
    StartEngine();
    Scene* scene = MakeScene("q.scene");
    AddRecord(scene, "Gone");
    OpenNow("q.scene");
    Agent* agent = Find("Gone");
    scene->QueueAgentDeletion(agent);
    // This destroys the agent at once while its queue entry remains. The pointer is dead from here
    // on, so the checks go by name and by the scene's agent count.
    scene->DeleteAgent(agent);
    EXPECT_EQ(Find("Gone"), nullptr);
    Scene::UpdateScenes(); // the dead queue entry is skipped
    EXPECT_EQ(scene->GetAgentList().GetCount(), 0);
}

} // namespace
