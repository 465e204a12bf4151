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
    return style && style->OnStyleValueApplied(controller, value);
}

void ChoreFolderServices::OnStyleControllerEnded(Agent* agent, PlaybackController* controller) {
    if (Style* style = Style::GetForAgent(agent))
        style->OnControllerEnded(controller);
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
