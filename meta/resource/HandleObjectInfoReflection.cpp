// The description of HandleObjectInfo: scripts hold scene and resource handles as script objects of
// this type. Records are never made through the description (they come from their pool).
#include "meta/resource/HandleObjectInfo.h"

#include "core/String.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"

QV_TYPE_NAME(HandleObjectInfo, "HandleObjectInfo");

namespace {

HandleObjectInfo& InfoOf(void* object) { return *static_cast<HandleObjectInfo*>(object); }

int32_t InfoToText(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (object && userData)
        *static_cast<String*>(userData) = InfoOf(object).mObjectName;
    return eOpDone;
}

int32_t InfoGetObjectName(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (object && userData)
        *static_cast<String*>(userData) = String("Cached Object: ") + InfoOf(object).mObjectName;
    return eOpDone;
}

constexpr TypeFunctionTable kNoFunctions{};

} // namespace

// The script side's reference: one script reference and one handle count. A count coming back to 0
// from -1 raises the pending-deletion signal like any count reaching 0.
int32_t HandleObjectInfo::ScriptLock(void* object, TypeDescription*, MemberDescription*, void*) {
    HandleObjectInfo& info = InfoOf(object);
    ++info.mScriptRefCount;
    info.ModifyHandleCount(1);
    return eOpDone;
}

int32_t HandleObjectInfo::ScriptUnlock(void* object, TypeDescription*, MemberDescription*, void*) {
    HandleObjectInfo& info = InfoOf(object);
    --info.mScriptRefCount;
    info.ModifyHandleCount(-1);
    return eOpDone;
}

TypeDescription* TypeDescriptionGetter<HandleObjectInfo>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<HandleObjectInfo> builder(sDescription);
    builder.SetFunctions(&kNoFunctions);
    static MemberDescription sName, sFlags, sHandleCount, sLockCount;
    QV_META_MEMBER(builder, sName, HandleObjectInfo, mObjectName);
    QV_META_MEMBER(builder, sFlags, HandleObjectInfo, mFlags);
    QV_META_MEMBER(builder, sHandleCount, HandleObjectInfo, mHandleCount);
    QV_META_MEMBER(builder, sLockCount, HandleObjectInfo, mLockCount);
    static OperationNode sLock, sUnlock, sToText, sGetName;
    builder.InstallOperation(sLock, eMetaOpScriptLock, &HandleObjectInfo::ScriptLock)
        .InstallOperation(sUnlock, eMetaOpScriptUnlock, &HandleObjectInfo::ScriptUnlock)
        .InstallOperation(sToText, eMetaOpToString, &InfoToText)
        .InstallOperation(sGetName, eMetaOpGetObjectName, &InfoGetObjectName);
    return builder.Get();
}
