/*
 * Dispatches an operation id on a described object to the function that carries it out.
 * PerformMetaOperation asks FindMetaOperation, which prefers the type's own operation and falls
 * back to the switch in GetDefaultMetaOperation. The default for eMetaOpAddToChore goes through
 * one shared pointer that SetAddToChoreDefault replaces. MetaObjectArray stands apart from this
 * path, as a growing pointer list that operations can fill through their user data.
 */
#include "meta/MetaOperation.h"

#include "core/EngineHeap.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"
#include "meta/TypeVersionRecord.h"

#include <cstring>

namespace {

int32_t AnswerFailed(void*, TypeDescription*, MemberDescription*, void*) { return eOpFailed; }

// Until the chore code installs its own, adding a value to a chore needs nothing and succeeds.
MetaOperation gpAddToChoreDefault = &MetaOperation_AnswerDone;

// Reads the pointer at each call, so a default looked up before SetAddToChoreDefault runs still
// reaches the hook installed later.
int32_t AddToChoreDefault(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    return gpAddToChoreDefault(object, description, member, userData);
}

} // namespace

int32_t MetaOperation_AnswerDone(void*, TypeDescription*, MemberDescription*, void*) { return eOpDone; }

int32_t MetaOperation_AnswerNotApplicable(void*, TypeDescription*, MemberDescription*, void*) {
    return eOpNotApplicable;
}

void SetAddToChoreDefault(MetaOperation operation) {
    // The pointer must stay non-null, since AddToChoreDefault calls it unchecked.
    gpAddToChoreDefault = operation ? operation : &MetaOperation_AnswerDone;
}

MetaOperation GetDefaultMetaOperation(int32_t id) {
    switch (id) {
    // These answer 2, which is non-zero, so a caller that takes any non-zero answer as success
    // carries on when the type has no operation; the ids given AnswerFailed below answer 0 and
    // read as failure.
    case eMetaOpSetHandleObjectInfo:
    case eMetaOpLoadDependentResources:
    case eMetaOpScriptLock:
    case eMetaOpScriptUnlock:
    case eMetaOpSetObjectName:
    case eMetaOpUnlock:
    case eMetaOpLock:
    case eMetaOpReportHandles:
        return &MetaOperation_AnswerNotApplicable;
    case eMetaOpAddToChoreInst:
    case eMetaOpCreateAnimMixer:
    case eMetaOpFromString:
    case eMetaOpToString:
    case eMetaOpCreateComputedValue:
        return &AnswerFailed;
    case eMetaOpAddToChore:
        return &AddToChoreDefault;
    case eMetaOpConvertFrom:
        return &TypeRegistry::ConvertContainer;
    case eMetaOpEquivalence:
        return &TypeRegistry::DefaultEquivalence;
    case eMetaOpGetLength:
        return &TypeRegistry::DefaultGetLength;
    case eMetaOpStateChecksum:
        return &TypeRegistry::DefaultStateChecksum;
    case eMetaOpSerialize:
        return &TypeRegistry::DefaultSerialize;
    case eMetaOpTypeVersionRecord:
        return &ComputeSerializedVersionInfo;
    case eMetaOpGetObjectName:
        return &TypeRegistry::DefaultGetObjectName;
    case eMetaOpLoad:
        return &TypeRegistry::DefaultLoad;
    case eMetaOpCollectTyped:
        return &TypeRegistry::DefaultCollectTyped;
    case eMetaOpNewDlgObjIDs:
        return &TypeRegistry::DefaultNewDlgObjIDs;
    case eMetaOpComparison:
        return &TypeRegistry::DefaultComparison;
    case eMetaOpArithmetic:
        return &TypeRegistry::DefaultArithmetic;
    case eMetaOpResourceExists:
        return &TypeRegistry::DefaultResourceExists;
    default:
        return nullptr; // 12 and the reserved ids: nobody asks for a default
    }
}

int32_t PerformMetaOperation(void* object, TypeDescription* description, MemberDescription* member, int32_t id,
                             void* userData) {
    MetaOperation operation = FindMetaOperation(description, id);
    // With no operation the answer is 2, not 0: eMetaOpInterpolate on a type without its own body
    // reads as success unless the caller compares with eOpDone.
    return operation ? operation(object, description, member, userData) : eOpNotApplicable;
}

MetaOperation FindMetaOperation(TypeDescription* description, int32_t id) {
    if (!description)
        return nullptr;
    MetaOperation operation = description->GetOperation(id);
    return operation ? operation : GetDefaultMetaOperation(id);
}

MetaObjectArray::~MetaObjectArray() { EngineHeap::Free(mpItems); }

bool MetaObjectArray::Append(void* object) {
    if (mCount == mCapacity) {
        // Capacity runs 0, 8, 16, 32, so the ninth append copies 8 pointers into a block of 16.
        int32_t capacity = mCapacity == 0 ? 8 : mCapacity * 2;
        auto* grown = static_cast<void**>(EngineHeap::Alloc(sizeof(void*) * size_t(capacity)));
        // No member has changed yet, so on failure the old block, count and capacity still agree.
        if (!grown)
            return false;
        if (mCount)
            memcpy(grown, mpItems, sizeof(void*) * size_t(mCount));
        EngineHeap::Free(mpItems);
        mpItems = grown;
        mCapacity = capacity;
    }
    mpItems[mCount++] = object;
    return true;
}
