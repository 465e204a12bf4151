/*
 * Checks that the placement of agents is written into a save and put back from one.
 * RecordSaveGameAgents goes over the live agents and fills mAgentInfo of the save it is given. The
 * way back starts from the shared save of SaveGame::GetLoaded(), whose records are applied as
 * agents of their names are created, by opening a scene or by CreateAgentInScene. Agents exist
 * only once their scene is open, so each test opens scenes before it looks agents up.
 */
#include "SceneFixture.h"

#include "engine/SaveGame.h"
#include "scene/SaveGameAgents.h"

#include <cmath>

namespace {

class SaveGameAgentsTest : public SceneFixture {
protected:
    // The loaded save is shared by the whole process. Records left in it would be applied to
    // agents of the same names in a later test.
    void TearDown() override {
        SaveGame::GetLoaded().Clear();
        SceneFixture::TearDown();
    }

    static std::vector<std::string> Recorded(SaveGame& save) {
        std::vector<std::string> names;
        for (int32_t i = 0; i < save.mAgentInfo.GetSize(); ++i)
            names.push_back(save.mAgentInfo[i].mAgentName.c_str());
        return names;
    }

    // Writes the local transform directly, past any setter, so Invalidate has to follow to tell
    // the node that it changed.
    static void Place(Agent* agent, const Vector3& position, const Quaternion& rotation) {
        agent->GetNode()->mLocalXform.mTrans = position;
        agent->GetNode()->mLocalXform.mRot = rotation;
        agent->GetNode()->Invalidate();
    }
};

// A quarter turn about y: the sine and the cosine of the half angle, 45 degrees, are both 0.7071.
const Quaternion kTurned{0.0f, 0.70710678f, 0.0f, 0.70710678f};

TEST_F(SaveGameAgentsTest, MovedOrTurnedAgentsAreRecordedUntouchedOnesNot) {
    StartEngine();
    Scene* scene = MakeScene("sg.scene");
    for (const char* name : {"Still", "Moved", "Turned", "Both", "Tiny"})
        AddRecord(scene, name, "prop_class.prop", Vector3{1, 0, 0});
    OpenNow("sg.scene");
    Place(Find("Moved"), Vector3{3, 0, 0}, Quaternion());
    Place(Find("Turned"), Vector3{1, 0, 0}, kTurned);
    Place(Find("Both"), Vector3{0, 0, 2}, kTurned);
    // The x literal rounds to the next float above 1, so both position and rotation really differ
    // from the start and only the tolerances keep Tiny out.
    Place(Find("Tiny"), Vector3{1.0000001f, 0, 0}, Quaternion{0.0005f, 0, 0, 1}); // within both tolerances
    Find("Both")->GetNode()->AttachTo(Find("Still")->GetNode(), false);

    SaveGame save;
    RecordSaveGameAgents(save);
    // Still is absent although Both now hangs from it: gaining a child does not count as a change.
    EXPECT_EQ(Recorded(save), (std::vector<std::string>{"Moved", "Turned", "Both"}));
    const SaveGame::AgentInfo& both = save.mAgentInfo[2];
    EXPECT_TRUE(both.mbAttached);
    EXPECT_STREQ(both.mAttachedToAgent.c_str(), "Still");
    EXPECT_EQ(both.mAttachedToNode, Symbol()); // the agent's root node
    EXPECT_EQ(both.mPosition.z, 2.0f);
    EXPECT_FALSE(Find("Moved")->GetRuntimeProperties()->mPropertyFlags.Test(0x200));
}

TEST_F(SaveGameAgentsTest, ExcludedScenesAndTransientAgentsAreLeftOutAndMarked) {
    StartEngine();
    Scene* kept = MakeScene("kept.scene");
    Scene* excluded = MakeScene("excluded.scene");
    AddRecord(kept, "Normal");
    AddRecord(excluded, "Hidden");
    OpenNow("kept.scene");
    Scene::RequestAdd(String("excluded.scene"), String());
    Scene::UpdateScenes();
    // Set after Hidden was created, so the exclusion has to reach agents that are already live.
    excluded->SetExcludeFromSaveGames(true);
    CreateAgentInScene(kept, String("Passing"), Props("prop_class.prop"), Vector3(), Quaternion(), true);
    // All three move far from their start, so a missing record can only come from the scene's
    // exclusion or the transient flag.
    for (const char* name : {"Normal", "Hidden", "Passing"})
        Place(Find(name), Vector3{5, 5, 5}, Quaternion());

    SaveGame save;
    RecordSaveGameAgents(save);
    EXPECT_EQ(Recorded(save), (std::vector<std::string>{"Normal"}));
    EXPECT_TRUE(Find("Hidden")->GetRuntimeProperties()->mPropertyFlags.Test(0x200));
    EXPECT_TRUE(Find("Passing")->GetRuntimeProperties()->mPropertyFlags.Test(0x200));
}

TEST_F(SaveGameAgentsTest, RecordsApplyAsTheirAgentsAppear) {
    StartEngine();
    Scene* scene = MakeScene("apply.scene");
    AddRecord(scene, "Holder");
    AddRecord(scene, "OnRoot");
    AddRecord(scene, "OnJoint");
    AddRecord(scene, "OnMissing");
    SaveGame& loaded = SaveGame::GetLoaded();
    loaded.Clear();
    // A null holder makes an unattached record; a null node leaves the symbol empty, which stands
    // for the holder's root node.
    auto add = [&](const char* name, const char* holder, const char* node) {
        SaveGame::AgentInfo record;
        record.mAgentName = String(name);
        record.mPosition = Vector3{0, 4, 0};
        record.mQuaternion = kTurned;
        record.mbAttached = holder != nullptr;
        record.mAttachedToAgent = String(holder ? holder : "");
        record.mAttachedToNode = node ? Symbol(node) : Symbol();
        loaded.mAgentInfo.Add(record);
    };
    add("OnRoot", "Holder", nullptr);
    add("OnJoint", "Holder", "Joint");
    add("OnMissing", "Holder", "NoSuchNode");
    add("Late", nullptr, nullptr);

    OpenNow("apply.scene");
    Node* holder = Find("Holder")->GetNode();
    EXPECT_EQ(Find("OnRoot")->GetNode()->GetParent(), holder);
    // The holder exists but has no node of that name, so the agent stays without a parent instead
    // of falling back to the root.
    EXPECT_EQ(Find("OnMissing")->GetNode()->GetParent(), nullptr);
    EXPECT_EQ(Find("OnRoot")->GetNode()->mLocalXform.mTrans.y, 4.0f);
    EXPECT_TRUE(loaded.mAgentInfo[0].mbApplied);
    EXPECT_FALSE(loaded.mAgentInfo[3].mbApplied); // no agent of that name yet

    // A named node of the holder: a joint node hung below its root node.
    Ptr<Node> joint(Node::Create());
    joint->ModifyRefCount(-1);
    joint->mName = Symbol("Joint");
    joint->SetAgent(Find("Holder"));
    joint->AttachTo(holder, false);
    // Joint did not exist when the scene opened. Clearing the mark lets the record be tried again.
    loaded.mAgentInfo[1].mbApplied = false;
    // Creating Late applies its own record and also the other unapplied ones, which is how
    // OnJoint, live since the open, gets to its joint.
    CreateAgentInScene(scene, String("Late"), Props("prop_class.prop"), Vector3(), Quaternion(), false);
    EXPECT_TRUE(loaded.mAgentInfo[3].mbApplied);
    EXPECT_EQ(Find("Late")->GetNode()->mLocalXform.mTrans.y, 4.0f);
    EXPECT_EQ(Find("OnJoint")->GetNode()->GetParent(), joint.Get());
    // Taken apart from the leaf up, so that joint has neither child nor parent when its Ptr lets
    // go.
    Find("OnJoint")->GetNode()->Detach(false);
    joint->Detach(false);
}

} // namespace
