#include "chore/ChoreWiring.h"

#include "animation/Animation.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "meta/MetaOperation.h"
#include "meta/TypeDescription.h"

void ChoreFolderServices::UpdateChoreInstances() { ChoreInst::UpdateAll(); }

namespace {

ChoreFolderServices gChoreServices;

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

void InstallChoreFolder() {
    ChoreServices::Install(&gChoreServices);
    InstallChoreTypes();
    InstallChoreInstOperations();
}
