#pragma once
// Walking agents on the scene fixture: a floor of 1 x 1 squares (x in [-3, 3], z in [0, 4]) without
// the wall cells x in [0, 1], z in [0, 3], built by the walk boxes' own AddTri and served by the
// cache as "floor.wbox" to the scene; a forward animation "walk.anm" whose constant "relativeNode"
// translation is (0, 0, speed) per second; and agents whose class sets derive from the path-agent
// and walk-animator templates. Frames run at a fixed 1/60 s.
#include "scene/SceneTestFixture.h"

#include "animation/AnimOrChore.h"
#include "animation/Animation.h"
#include "animation/PlaybackController.h"
#include "animation/SingleValue.h"
#include "scene/Node.h"
#include "walk/Mover.h"
#include "walk/PathMover.h"
#include "walk/PathTo.h"
#include "walk/WalkAnimator.h"
#include "walk/WalkBoxes.h"

#include <initializer_list>
#include <string>

class WalkAgentTest : public SceneTest {
protected:
    static constexpr float kStep = 1.0f / 60.0f;

    void SetUp() override {
        SceneTest::SetUp();
        WalkAnimator::ResetPriorities();
        mScene = MakeOpenScene("walk.scene");
        mScene->SetWalkBoxes(MakeFloor("floor.wbox", true));
        AddWalkAnimation("walk.anm", 1.0f);
    }

    // The floor; with the wall cut out when asked.
    static Handle<WalkBoxes> MakeFloor(const char* name, bool wall) {
        auto* boxes = new WalkBoxes();
        for (int32_t x = -3; x < 3; ++x) {
            for (int32_t z = 0; z < 4; ++z) {
                if (wall && x == 0 && z < 3)
                    continue;
                const float x0 = float(x), z0 = float(z);
                boxes->AddTri(Vector3{x0, 0.0f, z0}, Vector3{x0, 0.0f, z0 + 1.0f}, Vector3{x0 + 1.0f, 0.0f, z0}, false);
                boxes->AddTri(Vector3{x0 + 1.0f, 0.0f, z0 + 1.0f}, Vector3{x0 + 1.0f, 0.0f, z0},
                              Vector3{x0, 0.0f, z0 + 1.0f}, false);
            }
        }
        HandleObjectInfo* info = ObjectCache::Get()->AddObject(String(name), boxes, GetTypeDescription<WalkBoxes>());
        info->SetNonPurgable(true);
        return Handle<WalkBoxes>(info);
    }

    // A 1 s looping walk whose ground speed is `speed` units per second.
    static Animation* AddWalkAnimation(const char* name, float speed) {
        auto* animation = new Animation();
        animation->mLength = 1.0f;
        animation->mName = Symbol(name);
        auto* motion = new SingleValue<Transform>(Animation::GetRelativeNodeName());
        motion->mValue.mTrans = Vector3{0.0f, 0.0f, speed};
        motion->SetValueKind(4);
        animation->AddValue(motion);
        HandleObjectInfo* info =
            ObjectCache::Get()->AddObject(String(name), animation, GetTypeDescription<Animation>());
        info->SetNonPurgable(true);
        return animation;
    }

    static AnimOrChore Pair(const char* name) {
        AnimOrChore pair;
        pair.SetFromName(String(name));
        return pair;
    }

    // A walker class set: the templates given, then the keys in the writer's lines.
    Handle<PropertySet> WalkerClass(const char* name, std::initializer_list<AgentModuleTemplate> templates,
                                    const char* forward = "walk.anm", const std::string& keys = std::string()) {
        std::initializer_list<Handle<PropertySet>> none{};
        Handle<PropertySet> set = MakeClassSet(name, none, keys);
        for (AgentModuleTemplate which : templates)
            EXPECT_TRUE(set->AddParent(Template(which), false));
        if (forward)
            set->SetKeyValue(Symbol("Walk Animation - Forward"), Pair(forward));
        return set;
    }

    Agent* AddWalker(const char* name, const Handle<PropertySet>& classSet, const Vector3& at) {
        Agent* agent = CreateAgentInScene(mScene, String(name), classSet, at, Quaternion(), false);
        Agent::ProcessPendingAgents();
        return agent;
    }

    // A walker with both modules at (-2, 0, 1).
    Agent* AddDefaultWalker(const char* name = "Walker") {
        return AddWalker(name,
                         WalkerClass((std::string(name) + "_class.prop").c_str(), {eModulePathTo, eModuleWalkAnimator}),
                         Vector3{-2.0f, 0.0f, 1.0f});
    }

    // Takes the module off the agent's node and deletes it, as the node's death would (the record
    // stays, empty, which counts as absent).
    template <class T>
    static void RemoveModule(Agent* agent) {
        ObjData* record = agent->GetNode()->FindObjData(GetTypeDescription<T>(), Symbol());
        ASSERT_NE(record, nullptr);
        T* object = static_cast<T*>(record->mpObject);
        record->mpObject = nullptr;
        delete object;
    }

    static Vector3 Position(Agent* agent) { return agent->GetNode()->GetGlobalTransform().mTrans; }

    static void Frames(int32_t count) {
        for (int32_t i = 0; i < count; ++i)
            Frame();
    }

    Scene* mScene = nullptr;
};
