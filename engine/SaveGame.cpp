// The save-game record and its reflection. This file needs only the meta layer, so tools that read
// save files link it without the rest of the engine.
#include "engine/SaveGame.h"

#include "meta/ContainerReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "meta/ValueTypeReflection.h"

namespace {

// Member-wise; whatever went wrong is the stream's error flag to tell.
int32_t SerializeSaveGame(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    TypeRegistry::DefaultSerialize(object, description, member, userData);
    return eOpDone;
}

} // namespace

SaveGame& SaveGame::GetLoaded() {
    // Built on the first call and shared by all callers. A load moves its parsed record into this
    // object, so a reference kept across a load sees the new contents.
    static SaveGame sLoaded;
    return sLoaded;
}

// The result is dropped on purpose: the call matters because the first one builds the description.
void SaveGame::Initialize() { GetTypeDescription<SaveGame>(); }

void SaveGame::Clear() {
    mLuaDoFile.clear();
    mAgentInfo.ClearElements();
    mRuntimePropNames.clear();
    mAdditionalPropNames.clear();
}

TypeDescription* TypeDescriptionGetter<SaveGame::AgentInfo>::Get() {
    static TypeDescription sDescription;
    // The description is filled once; later calls leave here, before the builder and the member
    // registrations run again.
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<SaveGame::AgentInfo> builder(sDescription);
    // Static, like the description they are registered with, so they live as long as it does.
    static MemberDescription sName, sPosition, sQuaternion, sAttached, sAttachedToAgent, sAttachedToNode;
    QV_META_MEMBER(builder, sName, SaveGame::AgentInfo, mAgentName);
    QV_META_MEMBER(builder, sPosition, SaveGame::AgentInfo, mPosition);
    QV_META_MEMBER(builder, sQuaternion, SaveGame::AgentInfo, mQuaternion);
    QV_META_MEMBER(builder, sAttached, SaveGame::AgentInfo, mbAttached);
    QV_META_MEMBER(builder, sAttachedToAgent, SaveGame::AgentInfo, mAttachedToAgent);
    // mbApplied gets no entry, which keeps it out of the member-wise stream; ApplySave resets it
    // for each agent after a load.
    QV_META_MEMBER(builder, sAttachedToNode, SaveGame::AgentInfo, mAttachedToNode);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<SaveGame>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<SaveGame> builder(sDescription);
    builder.SetExtension("save");
    static MemberDescription sDoFile, sAgents, sRuntime, sAdditional;
    QV_META_MEMBER(builder, sDoFile, SaveGame, mLuaDoFile);
    QV_META_MEMBER(builder, sAgents, SaveGame, mAgentInfo);
    // The two name sets travel inside the record because the loader needs them first: ReadSets
    // reads one property set from the stream per name, in the set's order.
    QV_META_MEMBER(builder, sRuntime, SaveGame, mRuntimePropNames);
    QV_META_MEMBER(builder, sAdditional, SaveGame, mAdditionalPropNames);
    static OperationNode sSerialize;
    // With this operation installed, serialising answers eOpDone even after a failed read, so a
    // caller has to test the stream's HasError, as ReadSaveFile does.
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &SerializeSaveGame);
    return builder.Get();
}
