#pragma once
#include "core/String.h"

#include <cstdint>

class MemberDescription;
class MetaStream;
class TypeDescription;

// A per-type operation: (object or null, the object's description, the member it was reached
// through or null, user data whose form belongs to the id) -> an OperationResult. An operation
// about the type rather than an object (eMetaOpCreateAnimMixer, eMetaOpTypeVersionRecord, eMetaOpLoad,
// eMetaOpResourceExists, eMetaOpCreateComputedValue) is called with a null object.
using MetaOperation = int32_t (*)(void* object, TypeDescription* description, MemberDescription* member,
                                  void* userData);

// What every operation answers. Callers that test for success take any non-zero answer as success
// unless they say otherwise.
enum OperationResult : int32_t {
    eOpFailed = 0,
    eOpDone = 1,
    eOpNotApplicable = 2,
};

// The operation ids; they are stored in no file but fixed, since types install them by number.
// The user-data form of each id is given beside it. The reserved ids are installed by some types
// (bodies that answer 1 or 2) and asked for by nothing in the engine.
enum MetaOperationId : int32_t {
    eMetaOpSetHandleObjectInfo = 0, // the HandleObjectInfo
    eMetaOpAddToChore = 2,          // the chore being built
    eMetaOpAddToChoreInst = 3,      // the chore instance's record
    eMetaOpReserved4 = 4,
    eMetaOpConvertFrom = 6,             // MetaConvertFromData
    eMetaOpCreateAnimMixer = 7,         // the mixer result record
    eMetaOpEquivalence = 9,             // MetaEquivalenceData
    eMetaOpFromString = 10,             // const String*
    eMetaOpGetLength = 11,              // float* out
    eMetaOpInterpolate = 12,            // MetaInterpolateData
    eMetaOpLoadDependentResources = 13, // none
    eMetaOpReserved14 = 14,
    eMetaOpStateChecksum = 15, // MetaStateChecksumData
    eMetaOpReserved16 = 16,
    eMetaOpClear = 17,             // none; drops what the object holds (DependencyLoader<true>'s names)
    eMetaOpScriptLock = 18,        // none
    eMetaOpScriptUnlock = 19,      // none
    eMetaOpSerialize = 20,         // MetaStream*
    eMetaOpTypeVersionRecord = 21, // TypeVersionRecord* to fill
    eMetaOpSetObjectName = 22,     // const String*
    eMetaOpToString = 23,          // String* out
    eMetaOpGetObjectName = 24,     // String* out
    eMetaOpLoad = 25,              // MetaLoadRequest
    eMetaOpUnlock = 26,            // none
    eMetaOpLock = 27,              // none
    eMetaOpCollectTyped = 28,      // MetaCollectTypedData
    eMetaOpRewriteResource = 29,   // const String* path or null (the source); writes the file anew
    eMetaOpReserved30 = 30,        // int32_t* set to 0 (SoundData's body; no known meaning)
    eMetaOpNewDlgObjIDs = 31,      // MetaCollectTypedData
    eMetaOpReserved32 = 32,
    eMetaOpReserved34 = 34,
    eMetaOpGetDlgObjID = 36,          // the DlgObjID to fill (dialog children)
    eMetaOpCollectResourceNames = 37, // StyleGuide::ResourceNames: a set the names are added to
    eMetaOpCollectStatistics = 39,    // PropertySet* whose statistics keys grow
    eMetaOpComparison = 41,           // MetaComparisonData
    eMetaOpArithmetic = 42,           // MetaArithmeticData
    eMetaOpResourceExists = 44,       // MetaResourceExistsData
    eMetaOpCreateComputedValue = 48,  // the result record
    eMetaOpReserved53 = 53,
    eMetaOpReportHandles = 54, // a 4-byte value read as a float time
};

// One installed operation. Each installation uses a static node owned by the installing getter;
// nodes are never freed.
struct OperationNode {
    int32_t mId = 0;
    MetaOperation mpFunction = nullptr;
    OperationNode* mpNext = nullptr;
};

// ---- User-data records -------------------------------------------------------------------------

// eMetaOpConvertFrom: the value to convert into the object.
struct MetaConvertFromData {
    const void* mpSource = nullptr;
    TypeDescription* mpSourceDescription = nullptr;
};

// eMetaOpEquivalence: callers read mbEqual, not the answer.
struct MetaEquivalenceData {
    bool mbEqual = false;
    const void* mpOther = nullptr;
};

// eMetaOpInterpolate: moves the object towards the other value by the fraction.
struct MetaInterpolateData {
    float mFraction = 0.0f;
    const void* mpOther = nullptr;
};

// eMetaOpStateChecksum: folds the object's state into the CRC-32 accumulator.
struct MetaStateChecksumData {
    uint32_t mCrc = 0;
    bool mbVerbose = false;
};

// eMetaOpComparison: all three false when the values are unordered (a NaN).
struct MetaComparisonData {
    bool mbEqual = false;
    bool mbGreater = false;
    bool mbLess = false;
    const void* mpOther = nullptr;
};

// eMetaOpArithmetic: result = object plus or minus the operand (both of the object's type).
enum MetaArithmeticOperation : int32_t {
    eArithmeticAdd = 0,
    eArithmeticSubtract = 1,
};
struct MetaArithmeticData {
    int32_t mOperation = eArithmeticAdd;
    const void* mpOperand = nullptr;
    void* mpResult = nullptr;
};

// eMetaOpCollectTyped and eMetaOpNewDlgObjIDs: the collected sub-objects. The array starts at capacity 8 and doubles;
// it owns its item block (engine heap), not the objects.
struct MetaObjectArray {
    int32_t mCount = 0;
    int32_t mCapacity = 0;
    void** mpItems = nullptr;

    MetaObjectArray() = default;
    MetaObjectArray(const MetaObjectArray&) = delete;
    MetaObjectArray& operator=(const MetaObjectArray&) = delete;
    ~MetaObjectArray();
    // False only when the grown block cannot be had.
    bool Append(void* object);
};
constexpr uint32_t kCollectTypedDerived = 0x2; // also accept types derived from the wanted one
struct MetaCollectTypedData {
    MetaObjectArray mObjects;
    TypeDescription* mpWanted = nullptr;
    uint32_t mFlags = 0;
};

// eMetaOpResourceExists: whether the named resource can be found.
struct MetaResourceExistsData {
    String mName;
    bool mbResult = false;
};

// eMetaOpLoad: creates and reads a resource object, from memory when mpData is set, else by name
// through the search list. The caller owns the object it gets back.
struct MetaLoadRequest {
    String mName;
    const void* mpData = nullptr;
    uint32_t mDataSize = 0;
    uint32_t mBytesConsumed = 0; // out
    void* mpObject = nullptr;    // out
    bool mbOk = false;           // out
};

// ---- Lookup with the defaults ------------------------------------------------------------------

// The default the reflection subsystem supplies for an id when a type has no operation of its
// own (null for ids without one: eMetaOpInterpolate and the reserved ids). eMetaOpAddToChore's
// default is a hook that the chore code replaces; until then it answers 1.
MetaOperation GetDefaultMetaOperation(int32_t id);
// The operation PerformMetaOperation runs for id on the type: its own, else the default; null
// without a description or an operation.
MetaOperation FindMetaOperation(TypeDescription* description, int32_t id);
void SetAddToChoreDefault(MetaOperation operation); // null restores the built-in hook

// The calling pattern everywhere: the type's operation for the id (move-to-front), else the
// default above; answers eOpNotApplicable when there is neither.
int32_t PerformMetaOperation(void* object, TypeDescription* description, MemberDescription* member, int32_t id,
                             void* userData);

// Bodies for installed entries whose id no engine code asks for.
int32_t MetaOperation_AnswerDone(void* object, TypeDescription* description, MemberDescription* member, void* userData);
int32_t MetaOperation_AnswerNotApplicable(void* object, TypeDescription* description, MemberDescription* member,
                                          void* userData);
