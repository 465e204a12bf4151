// What reflection and scripts see of a playback controller: its members in serialisation order (not
// the object's order), the script hold and release, and its name as an object ("Controller").
#include "animation/PlaybackController.h"

#include "core/Flags.h"
#include "core/String.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/ValueTypeReflection.h"

QV_TYPE_NAME(PlaybackController, "PlaybackController");

namespace {

int32_t ControllerScriptLock(void* object, TypeDescription*, MemberDescription*, void*) {
    static_cast<PlaybackController*>(object)->mFlags |= PlaybackController::eScriptLocked;
    return eOpDone;
}

// A controller that would never stop by itself (paused or looping) ends when scripts let it go.
int32_t ControllerScriptUnlock(void* object, TypeDescription*, MemberDescription*, void*) {
    static_cast<PlaybackController*>(object)->ScriptUnlock();
    return eOpDone;
}

int32_t ControllerObjectName(void*, TypeDescription*, MemberDescription*, void* userData) {
    if (userData)
        *static_cast<String*>(userData) = "Controller";
    return eOpDone;
}

} // namespace

// "mFlags" is described as the engine's Flags word; the field is its plain 32-bit form.
static_assert(sizeof(Flags) == sizeof(uint32_t), "Flags is one 32-bit word");

TypeDescription* TypeDescriptionGetter<PlaybackController>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<PlaybackController> builder(sDescription);
    static MemberDescription sName, sRefCount, sLength, sTime, sTimeScale, sContribution, sAdditiveMix, sFlags, sLoops,
        sPriority;
    QV_META_MEMBER(builder, sName, PlaybackController, mName);
    QV_META_MEMBER(builder, sRefCount, PlaybackController, mRefCount);
    QV_META_MEMBER(builder, sLength, PlaybackController, mLength);
    QV_META_MEMBER(builder, sTime, PlaybackController, mTime);
    QV_META_MEMBER(builder, sTimeScale, PlaybackController, mTimeScale);
    QV_META_MEMBER(builder, sContribution, PlaybackController, mContribution);
    QV_META_MEMBER(builder, sAdditiveMix, PlaybackController, mAdditiveMix);
    builder.AddMember<Flags>(sFlags, "mFlags", QV_META_OFFSETOF(PlaybackController, mFlags));
    QV_META_MEMBER(builder, sLoops, PlaybackController, mLoops);
    QV_META_MEMBER(builder, sPriority, PlaybackController, mPriority);
    static OperationNode sLock, sUnlock, sObjectName;
    builder.InstallOperation(sLock, eMetaOpScriptLock, &ControllerScriptLock)
        .InstallOperation(sUnlock, eMetaOpScriptUnlock, &ControllerScriptUnlock)
        .InstallOperation(sObjectName, eMetaOpGetObjectName, &ControllerObjectName);
    return builder.Get();
}

// Callbacks of controller lists name their argument by this: the controller itself.
TypeDescription* TypeDescriptionGetter<PlaybackController*>::Get() { return GetTypeDescription<PlaybackController>(); }
