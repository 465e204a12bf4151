// Procedural look-at on the headless engine's agents.
//
// 50 agents, each with a two-joint skeleton instance ("root" → "head") and a look-at whose private
// node sits above the head, two constraints, aimed at the next agent: one evaluation of every
// look-at value (host node, target lookup, constraints, rotation). Anchor: Node::LookAt of the same
// private nodes toward the same targets. Target: at most 3x.
#include "EngineVsAnchor.h"
#include "SceneBenchSupport.h"
#include "animation/PlaybackController.h"
#include "animation/Skeleton.h"
#include "animation/SkeletonInstance.h"
#include "chore/Procedural_LookAt.h"
#include "core/Thread.h"
#include "meta/ComputedValue.h"
#include "scene/Node.h"

#include <memory>
#include <vector>

namespace {

// Builds one ring of look-ats and times the same work through two paths. World() sets the scene up
// on its first call and hands both cases the same static LookWorld, whose vectors run in step by
// index. LookAtEngine evaluates each module's value with its own controller, while LookAtAnchor
// turns the matching private nodes directly. One iteration of either covers the whole ring, so
// their times compare like for like. main has to clear the modules and controllers between the run
// and the engine's shutdown.
constexpr int kAgents = 50;
constexpr const char* kScene = "bench_look.scene";

struct LookWorld {
    Skeleton mSkeleton;
    std::vector<Agent*> mAgents;
    std::vector<std::unique_ptr<Procedural_LookAt>> mModules;
    std::vector<Ptr<PlaybackController>> mControllers;
    std::vector<Node*> mPrivateNodes;
    bool mbReady = false;
};

// Limits are passed as positive sizes and the lower ones negated here: (60, 30, 40, 0) gives -60
// to 60 across and -30 to 40 up.
Procedural_LookAt::Constraint MakeConstraint(float across, float down, float up, float offset) {
    Procedural_LookAt::Constraint c;
    c.mMinLeftRight = -across;
    c.mMaxLeftRight = across;
    c.mMinUp = -down;
    c.mMaxUp = up;
    c.mLeftRightFixedOffsset = offset;
    return c;
}

// Appends to the four vectors only after every check has passed, so a failure leaves them equally
// long.
bool AddLookAt(LookWorld& world, Agent* agent, Agent* target) {
    if (!SkeletonInstance::Create(&world.mSkeleton, agent, agent->GetNode()))
        return false;
    auto module = std::make_unique<Procedural_LookAt>();
    module->mTargetAgent = target->GetName();
    module->SetHostNode(String("head"));
    module->mConstraints.Add(MakeConstraint(10.0f, 5.0f, 5.0f, 1.0f));
    module->mConstraints.Add(MakeConstraint(60.0f, 30.0f, 40.0f, 0.0f));
    Ptr<PlaybackController> controller(new PlaybackController());
    auto* data = controller->GetObjData<Procedural_LookAt_InstanceData>(Symbol(), true);
    // Set before FindHostNode, which is handed this data.
    data->mpHostAgent = agent;
    Node* privateNode = module->FindHostNode(data);
    if (!privateNode || !privateNode->GetFirstChild())
        return false;
    world.mAgents.push_back(agent);
    world.mModules.push_back(std::move(module));
    world.mControllers.push_back(controller);
    world.mPrivateNodes.push_back(privateNode);
    return true;
}

LookWorld& World() {
    static LookWorld sWorld;
    static bool sMade = false;
    if (sMade)
        return sWorld;
    // Set before the setup runs, so a failed setup is not tried again; later calls get the same
    // world with mbReady still false.
    sMade = true;
    LookWorld& world = sWorld;
    world.mSkeleton.mEntries.Resize(2);
    world.mSkeleton.mEntries[0].mJointName = Symbol("root");
    world.mSkeleton.mEntries[1].mJointName = Symbol("head");
    world.mSkeleton.mEntries[1].mParentIndex = 0;
    world.mSkeleton.mEntries[1].mLocalPos = Vector3{0.0f, 0.5f, 0.0f};
    if (!GetSceneEngineWorld().IsStarted())
        return world;
    GetBenchScene(kScene, kAgents);
    if (!OpenBenchScene(kScene))
        return world;
    // Every agent is looked up first because each one's target is the next in the list.
    std::vector<Agent*> agents;
    for (int i = 0; i < kAgents; ++i)
        agents.push_back(Agent::FindAgent(Symbol(BenchAgentName(i).c_str())));
    for (int i = 0; i < kAgents; ++i) {
        // The last agent wraps round to the first: (49 + 1) % 50 = 0.
        Agent* target = agents[size_t((i + 1) % kAgents)];
        if (!agents[size_t(i)] || !target || !AddLookAt(world, agents[size_t(i)], target))
            return world;
    }
    // Reached only when all the look-ats were added; both cases skip with an error otherwise.
    world.mbReady = true;
    return world;
}

void LookAtEngine(benchmark::State& state) {
    LookWorld& world = World();
    if (!world.mbReady) {
        state.SkipWithError("the headless engine did not start");
        return;
    }
    const float contribution = 1.0f;
    for (auto _ : state) {
        for (size_t i = 0; i < world.mModules.size(); ++i) {
            ComputedValue<Transform> out;
            world.mModules[i]->GetLookAtValue()->ComputeValue(&out, world.mControllers[i].Get(), &contribution, 0.0f);
            benchmark::DoNotOptimize(out);
        }
    }
}

void LookAtAnchor(benchmark::State& state) {
    LookWorld& world = World();
    if (!world.mbReady) {
        state.SkipWithError("the headless engine did not start");
        return;
    }
    // The ring is resolved outside the timed loop, but each target's global transform is still
    // read inside it.
    std::vector<Node*> targets;
    for (size_t i = 0; i < world.mAgents.size(); ++i)
        targets.push_back(world.mAgents[(i + 1) % world.mAgents.size()]->GetNode());
    for (auto _ : state) {
        for (size_t i = 0; i < world.mPrivateNodes.size(); ++i) {
            world.mPrivateNodes[i]->LookAt(targets[i]->GetGlobalTransform().mTrans);
            benchmark::DoNotOptimize(world.mPrivateNodes[i]->mLocalXform);
        }
    }
}

BENCHMARK(LookAtEngine)->Name("ProceduralLookAt/engine");
BENCHMARK(LookAtAnchor)->Name("ProceduralLookAt/anchor");

// The modules and controllers go before the engine.
void EndWorld() {
    // World() returns a static, destroyed only at program exit, after main has shut the engine
    // down; hence the clearing by hand.
    World().mModules.clear();
    World().mControllers.clear();
}

} // namespace

int main(int argc, char** argv) {
    InitializeMainThread();
    // The key is the part of the two case names before the slash.
    EngineVsAnchorReporter::Targets()["ProceduralLookAt"] = "<= 3x";
    const int result = RunEngineVsAnchor(argc, argv);
    EndWorld();
    ShutdownSceneEngineWorld();
    return result;
}
