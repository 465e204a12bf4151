/*
 * Connects the chore folder to the service groups that other code calls through. Two objects at
 * file scope override the groups' methods and mostly forward to static entry points such as
 * ChoreInst::UpdateAll, Style::SetUpAgent and LipSync2::SetEnabled. InstallChoreFolder hands both
 * objects to their groups, then installs the folder's types and the add-to-chore operations. An
 * agent's chore instance is kept in an unnamed ChoreAgentInst record on an ObjOwner, and both
 * creation and deletion go through that record.
 */
#include "chore/ChoreWiring.h"

#include "animation/Animation.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "chore/InverseKinematics.h"
#include "chore/LipSync.h"
#include "chore/LipSync2.h"
#include "chore/PhonemeTable.h"
#include "chore/Procedural_LookAt.h"
#include "scene/ChoreLipSyncServices.h"
#include "chore/ActingTypes.h"
#include "chore/ActorAgentMapper.h"
#include "chore/IdleManager.h"
#include "chore/IdleSlotDefaults.h"
#include "chore/ActingPaletteClass.h"
#include "chore/PaletteClassMonitor.h"
#include "chore/Style.h"
#include "core/ObjOwner.h"
#include "meta/MetaOperation.h"
#include "meta/TypeDescription.h"

void ChoreFolderServices::UpdateChoreInstances() { ChoreInst::UpdateAll(); }

void ChoreFolderServices::ResetPaletteClassMonitors() {
    PaletteClassMonitor::ResetAll();
    IdleManager::Get().RemoveAllGroups();
    // Scanned again on the next lookup: a restart may mount other resources.
    ActorAgentMapper::ResetStyleNameTable();
}

void ChoreFolderServices::SetUpStyleModule(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    Style::SetUpAgent(agent, moduleTemplate);
}

bool ChoreFolderServices::OnStyleValueApplied(Agent* agent, PlaybackController* controller,
                                              AnimationValueInterfaceBase* value) {
    Style* style = Style::GetForAgent(agent);
    // An agent without a Style answers false, just as a Style that returns false does.
    return style && style->OnStyleValueApplied(controller, value);
}

void ChoreFolderServices::OnStyleControllerEnded(Agent* agent, PlaybackController* controller) {
    if (Style* style = Style::GetForAgent(agent))
        style->OnControllerEnded(controller);
}

// The record stays on the owner with a null object (records live as long as their owner); a later
// instance reuses it.
void ChoreFolderServices::DeleteChoreAgentInstance(ObjOwner& owner) {
    ObjData* record = owner.FindObjData(GetTypeDescription<ChoreAgentInst>(), Symbol());
    if (!record || !record->mpObject)
        return;
    auto* instance = static_cast<ChoreAgentInst*>(record->mpObject);
    // The record is cleared before the delete, so anything the destructor runs that looks the
    // record up finds null, not a half-destroyed instance.
    record->mpObject = nullptr;
    delete instance;
}

Animation* ChoreFolderServices::CreateChoreAgentAnimation(const Handle<Chore>& handle, ObjOwner& owner, Agent* agent,
                                                          const String& choreAgentName,
                                                          PlaybackController* controller) {
    // This runs before the checks, so a null return further down still leaves the owner without
    // its previous instance.
    DeleteChoreAgentInstance(owner);
    Chore* chore = handle.Get();
    if (!chore || chore->GetNumAgents() == 0 || !controller)
        return nullptr;
    int32_t index = chore->FindAgentIndex(choreAgentName);
    // The requested name is tried first, then "default", then agent 0, which exists because an
    // empty chore was turned away above. With agents "Bob" and "default", asking for "Ann" gives
    // index 1.
    if (index < 0)
        index = chore->FindAgentIndex(String("default"));
    if (index < 0)
        index = 0;
    ChoreAgentInst* instance = chore->CreateAgentInstance(chore->GetAgent(index), agent, controller);
    if (!instance)
        return nullptr;
    // Deletion leaves the record in place with a null object, so a later creation for the same
    // owner fills it here; AddObjData is needed only when there is no record yet.
    if (ObjData* record = owner.FindObjData(GetTypeDescription<ChoreAgentInst>(), Symbol())) {
        record->mpObject = instance;
    } else if (!owner.AddObjData<ChoreAgentInst>(instance, Symbol())) {
        return nullptr; // deleted by AddObjData
    }
    // The caller gets the address of the instance's own mixers, so the pointer must not be used
    // after DeleteChoreAgentInstance or another creation for this owner.
    return &instance->GetMixers();
}

namespace {

ChoreFolderServices gChoreServices;

class ChoreLipSyncProvider final : public ChoreLipSyncServices {
public:
    void SetUpLipSyncModule(Agent* agent, const Handle<PropertySet>& moduleTemplate) override {
        LipSync::SetupAgent(agent, moduleTemplate);
    }
    void SetUpLipSync2Module(Agent* agent, const Handle<PropertySet>& moduleTemplate) override {
        LipSync2::CreateForAgent(agent, moduleTemplate);
    }
    void SetLipSync2Enabled(bool enabled) override { LipSync2::SetEnabled(enabled); }
};

ChoreLipSyncProvider gLipSyncServices;

// The node is handed over by address and must outlive the description, which is why the caller's
// nodes are static. An operation that is already there stays, and the node is then not touched.
void InstallOnce(TypeDescription* description, OperationNode& node, MetaOperation operation) {
    if (!description || description->GetOperation(eMetaOpAddToChoreInst))
        return;
    node.mId = eMetaOpAddToChoreInst;
    node.mpFunction = operation;
    description->InstallOperation(&node);
}

} // namespace

void InstallChoreInstOperations() {
    static OperationNode sAnimation, sChore;
    InstallOnce(GetTypeDescription<Animation>(), sAnimation, &AnimationSetUpForChoreAgent);
    InstallOnce(GetChoreDescription(), sChore, &ChoreInst::MetaAddToChoreInst);
}

void InstallChoreFolderTypes() {
    InstallChoreTypes();
    InstallPhonemeTableTypes();
    InstallInverseKinematicsTypes();
    InstallProceduralMotionTypes();
    InstallActingTypes();
    InstallIdleSlotDefaultsTypes();
}

void InstallChoreFolder() {
    ChoreServices::Install(&gChoreServices);
    ChoreLipSyncServices::Install(&gLipSyncServices);
    InstallChoreFolderTypes();
    InstallChoreInstOperations();
}
