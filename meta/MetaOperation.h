#pragma once
#include <cstdint>

class TypeDescription;
class MemberDescription;

// A per-type operation: (object or null, the object's description, the member it was reached
// through or null, user data whose form belongs to the id) -> an OperationResult.
using MetaOperation = int32_t (*)(void* object, TypeDescription* description, MemberDescription* member,
                                  void* userData);

enum OperationResult : int32_t {
    eOpFailed = 0,
    eOpDone = 1,
    eOpNotApplicable = 2,
};

// The operation ids; they are stored in no file but fixed, since types install them by number.
enum MetaOperationId : int32_t {
    eMetaOpSetHandleObjectInfo = 0,
    eMetaOpAddToChore = 2,
    eMetaOpAddToChoreInst = 3,
    eMetaOpConvertFrom = 6,
    eMetaOpCreateAnimMixer = 7,
    eMetaOpEquivalence = 9,
    eMetaOpFromString = 10,
    eMetaOpGetLength = 11,
    eMetaOpInterpolate = 12,
    eMetaOpLoadDependentResources = 13,
    eMetaOpStateChecksum = 15,
    eMetaOpScriptLock = 18,
    eMetaOpScriptUnlock = 19,
    eMetaOpSerialize = 20,
    eMetaOpTypeVersionRecord = 21,
    eMetaOpSetObjectName = 22,
    eMetaOpToString = 23,
    eMetaOpGetObjectName = 24,
    eMetaOpLoad = 25,
    eMetaOpUnlock = 26,
    eMetaOpLock = 27,
    eMetaOpCollectTyped = 28,
    eMetaOpNewDlgObjIDs = 31,
    eMetaOpComparison = 41,
    eMetaOpArithmetic = 42,
    eMetaOpResourceExists = 44,
    eMetaOpCreateComputedValue = 48,
    eMetaOpReportHandles = 54,
};

// One installed operation. Each installation uses a static node owned by the installing getter;
// nodes are never freed.
struct OperationNode {
    int32_t mId = 0;
    MetaOperation mpFunction = nullptr;
    OperationNode* mpNext = nullptr;
};
