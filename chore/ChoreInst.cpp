// Chore instances: creation on a controller, binding chore agents to agents, the per-frame tracks,
// the end of the chore's controller and the nested chore.
#include "chore/ChoreInst.h"

#include "animation/AnimationManager.h"
#include "animation/RenderMeshServices.h"
#include "chore/Chore.h"
#include "chore/WalkAnimatorServices.h"
#include "chore/ChoreWiring.h"
#include "core/Callbacks/MethodOptimizedImpl.h"
#include "core/ConsoleGuards.h"
#include "core/ObjOwner.h"
#include "engine/Application.h"
#include "meta/MetaOperation.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "scene/Agent.h"
#include "scene/NavCam.h"
#include "scene/Scene.h"

namespace {

LinkedList<ChoreInst, 0> sLiveInstances;

using InstEndCallback = MethodOptimizedImpl<ChoreInst, void(PlaybackController*)>;

const char* NameOf(Chore* chore) { return chore ? chore->mName.c_str() : ""; }

// Clears the object of every record of the owner that points at the object, so the owner's
// destruction does not delete it again.
void ForgetObjData(ObjOwner* owner, const void* object) {
    for (ObjData* record = owner ? owner->GetFirstObjData() : nullptr; record; record = record->mpNext) {
        if (record->mpObject == object)
            record->mpObject = nullptr;
    }
}

} // namespace

TypeDescription* TypeDescriptionGetter<ChoreInst>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<ChoreInst> builder(sDescription);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<ChoreAgentInst>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<ChoreAgentInst> builder(sDescription);
    return builder.Get();
}

LinkedList<ChoreInst, 0>& ChoreInst::GetList() { return sLiveInstances; }

ChoreInst::ChoreInst() {
    sLiveInstances.PushBack(this);
    mbLive = true;
}

ChoreInst::~ChoreInst() {
    if (Ptr<PlaybackController> controller = mpController) {
        // The purge may delete the controller, whose object data must no longer name this.
        ForgetObjData(controller.Get(), this);
        controller->Kill();
        controller.Release();
        PlaybackController::PurgeUnreferenced();
    }
    while (ChoreAgentInst* agentInst = mAgentInsts.GetFirst()) {
        mAgentInsts.Remove(agentInst);
        delete agentInst;
    }
    mBoundAgentNames.clear();
    LeaveLiveList();
    mpController.Release();
    mhChore.ReleaseLock();
}

void ChoreInst::DeleteInstance(ChoreInst* instance) {
    if (!instance)
        return;
    // The controller it hangs on may have ended (and been let go) already: look where it was made.
    ForgetObjData(instance->mpHost, instance);
    delete instance;
}

ChoreInst* ChoreInst::FindForController(PlaybackController* controller) {
    return controller ? controller->GetObjData<ChoreInst>(Symbol(), false) : nullptr;
}

void ChoreInst::LeaveLiveList() {
    if (!mbLive)
        return;
    sLiveInstances.Remove(this);
    mbLive = false;
}

Chore* ChoreInst::GetChore() const { return static_cast<Chore*>(mhChore.GetHandleObjectPointer()); }

void ChoreInst::SetChore(HandleObjectInfo* record) { mhChore.SetObjectInfo(record); }

void ChoreInst::SetController(PlaybackController* controller) {
    mpController = controller;
    if (controller)
        controller->mEndCallbacks.Add(new InstEndCallback(this, &ChoreInst::OnControllerEnd));
}

ChoreInst* ChoreInst::Create(Chore* chore, PlaybackController* controller) {
    QV_GUARD(chore && controller, nullptr, "chore \"%s\": no controller to play on", NameOf(chore));
    QV_GUARD(chore->mpHandleObjectInfo, nullptr, "chore \"%s\": not a loaded resource, cannot play", NameOf(chore));
    InstallChoreInstOperations();
    ChoreInst* instance = controller->AddObjData<ChoreInst>(new ChoreInst(), Symbol());
    if (!instance)
        return nullptr;
    instance->mpHost = controller;
    instance->SetChore(chore->mpHandleObjectInfo);
    instance->SetController(controller);
    return instance;
}

ChoreInst* Chore::CreateInstance(int32_t priority, const Map<String, String>* remap, PlaybackController* controller) {
    ChoreInst* instance = ChoreInst::Create(this, controller);
    if (!instance)
        return nullptr;
    instance->BindAgents(remap && !remap->empty() ? *remap : GetDefaultAgentRemap());
    controller->SetName(Symbol::FromString(mName));
    controller->SetPriority(priority);
    controller->SetLength(mLength);
    if (mFlags.Test(kFlagPauseAtEnd))
        controller->mFlags |= PlaybackController::ePauseAtEnd;
    else
        controller->mFlags &= ~uint32_t(PlaybackController::ePauseAtEnd);
    return instance;
}

ChoreAgentInst* Chore::CreateAgentInstance(ChoreAgent* choreAgent, Agent* agent, PlaybackController* controller) {
    QV_GUARD(choreAgent && controller, nullptr, "chore \"%s\": no chore agent or controller to play", NameOf(this));
    QV_GUARD(mpHandleObjectInfo, nullptr, "chore \"%s\": not a loaded resource, cannot play", NameOf(this));
    InstallChoreInstOperations();
    auto* agentInst = new ChoreAgentInst();
    agentInst->mhOwnChore.SetObjectInfo(mpHandleObjectInfo);
    agentInst->mMixers.mLength = mLength;
    agentInst->SetAgent(choreAgent, agent);
    agentInst->SetUpResources(controller);
    agentInst->SetController(controller);
    return agentInst;
}

// A name containing ".scene" stands for the first visible scene's own agent when no agent of the
// world answers to it, or when the one that does is only referenced.
void ChoreInst::BindAgents(const Map<String, String>& remap) {
    Chore* chore = GetChore();
    if (!chore)
        return;
    for (int32_t i = 0; i < chore->GetNumAgents(); ++i) {
        ChoreAgent* choreAgent = chore->GetAgent(i);
        if (!choreAgent)
            continue;
        String name = choreAgent->mAgentName;
        auto entry = remap.find(name);
        if (entry != remap.end()) {
            ConsoleReport(kConsoleLevelInfo, nullptr, "chore \"%s\": agent \"%s\" plays on \"%s\"", NameOf(chore),
                          name.c_str(), entry->second.c_str());
            name = entry->second;
        }
        if (name.empty() || name == String("__skip"))
            continue;
        Agent* agent = Agent::FindAgent(Symbol::FromString(name));
        if (name.find(".scene") != String::npos && (!agent || agent->IsReferenced())) {
            if (Scene* scene = Scene::GetFirstVisibleScene()) {
                agent = scene->GetSceneAgent();
                ConsoleReport(kConsoleLevelNotice, nullptr, "chore \"%s\": agent \"%s\" is the scene \"%s\"",
                              NameOf(chore), name.c_str(), scene->GetName().c_str());
            }
        }
        if (!agent) {
            ConsoleReport(kConsoleLevelError, nullptr, "chore \"%s\": no agent \"%s\" to play on", NameOf(chore),
                          name.c_str());
            continue;
        }
        ChoreAgentInst* agentInst = AddAgentInst(choreAgent, agent);
        if (AnimationManager* manager = AnimationManager::GetForAgent(agent, true))
            manager->ApplyAnimation(mpController.Get(), &agentInst->GetMixers(), 0xFFu);
    }
}

ChoreAgentInst* ChoreInst::AddAgentInst(ChoreAgent* choreAgent, Agent* agent) {
    if (agent)
        mBoundAgentNames[choreAgent->mAgentName] = agent->GetName();
    auto* agentInst = new ChoreAgentInst();
    if (Chore* chore = GetChore())
        agentInst->mMixers.mLength = chore->mLength;
    agentInst->mpOwner = this;
    agentInst->SetAgent(choreAgent, agent);
    agentInst->SetUpResources(mpController.Get());
    mAgentInsts.PushBack(agentInst);
    if (agent) {
        if (RenderObject_Mesh* mesh = RenderMeshServices::Get().FindMesh(agent))
            RenderMeshServices::Get().BuildMeshInstances(mesh);
    }
    agentInst->SetController(mpController.Get());
    return agentInst;
}

ChoreAgentInst* ChoreInst::FindAgentInst(Agent* agent) const {
    for (ChoreAgentInst* each = mAgentInsts.GetFirst(); each; each = mAgentInsts.GetNext(each)) {
        if (each->GetAgent() == agent)
            return each;
    }
    return nullptr;
}

ChoreAgentInst* ChoreInst::FindAgentInstByAgentName(const String& name) const {
    for (ChoreAgentInst* each = mAgentInsts.GetFirst(); each; each = mAgentInsts.GetNext(each)) {
        if (each->GetAgent() && each->GetAgent()->GetName() == name)
            return each;
    }
    return nullptr;
}

String ChoreInst::GetBoundAgentName(const String& choreAgentName) const {
    auto entry = mBoundAgentNames.find(choreAgentName);
    return entry != mBoundAgentNames.end() ? entry->second : choreAgentName;
}

void ChoreInst::OnControllerEnd(PlaybackController* controller) {
    if (!controller || controller != mpController.Get())
        return;
    const InstEndCallback probe(this, &ChoreInst::OnControllerEnd);
    controller->mEndCallbacks.Remove(&probe);
    mpController.Release();
    if (Chore* chore = GetChore()) {
        Application::RaiseRenderDelay(chore->mRenderDelay);
        if (chore->mFlags.Test(Chore::kFlagCameraCut)) {
            ConsoleReport(kConsoleLevelError, nullptr, "chore \"%s\": camera cut at its end", NameOf(chore));
            NavCam::ResetAll();
        }
    }
    LeaveLiveList();
}

// Reads each instance's successor first: applying tracks runs no callback, but stays safe if one
// ever ends an instance.
void ChoreInst::UpdateAll() {
    // Hashed once: the name is asked of every agent instance every frame.
    static const Symbol kAbsoluteNode = Animation::GetAbsoluteNodeName();
    for (ChoreInst* instance = sLiveInstances.GetFirst(); instance;) {
        ChoreInst* next = sLiveInstances.GetNext(instance);
        PlaybackController* controller = instance->mpController.Get();
        if (controller && controller->IsActiveInHierarchy()) {
            const float time = controller->GetDrivingTime();
            for (ChoreAgentInst* each = instance->mAgentInsts.GetFirst(); each;
                 each = instance->mAgentInsts.GetNext(each)) {
                each->ApplySyncValues(time);
                // An agent this chore places is not walking this frame.
                if (each->GetAgent() && each->GetMixers().FindValue(kAbsoluteNode))
                    WalkAnimatorServices::Get().SuspendForFrame(each->GetAgent());
            }
        }
        instance = next;
    }
}

// The chore as the object of another chore's resource: an instance on the resource controller whose
// agent named like the outer one (else "default") takes the outer agent; its mixers then become
// values of the outer agent instance under the resource controller.
int32_t ChoreInst::MetaAddToChoreInst(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto* chore = static_cast<Chore*>(object);
    auto* context = static_cast<ChoreSetUpContext*>(userData);
    if (!chore || !context || !context->mpController || !context->mpAgentInst)
        return eOpNotApplicable;
    Ptr<PlaybackController> controller(context->mpController);
    if (chore->mpHandleObjectInfo)
        controller->AddLockedResource(chore->mpHandleObjectInfo);
    ChoreInst* inner = Create(chore, controller.Get());
    if (!inner)
        return eOpDone;
    ChoreAgentInst* outer = context->mpAgentInst;
    int32_t index = -1;
    if (ChoreAgent* outerAgent = outer->GetChoreAgent())
        index = chore->FindAgentIndex(outerAgent->mAgentName);
    if (index < 0)
        index = chore->FindAgentIndex(String("default"));
    if (ChoreAgent* innerAgent = chore->GetAgent(index)) {
        ChoreAgentInst* innerInst = inner->AddAgentInst(innerAgent, outer->GetAgent());
        ChoreSetUpContext passOn = *context;
        passOn.mpNestedAgentInst = innerInst;
        AnimationSetUpForChoreAgent(&innerInst->GetMixers(), GetTypeDescription<Animation>(), nullptr, &passOn);
    }
    return eOpDone;
}
