/*
 * Keeps a dialog's id on a playback controller as object data under one fixed name, which the
 * writer and the reader must share for the id to be found again.
 */
#include "language/DialogLinks.h"

#include "animation/PlaybackController.h"
#include "core/Symbol.h"
#include "meta/IntrinsicTypes.h"
#include "meta/TypeDescriptionBuilder.h"

int32_t DialogInstanceID::Get(PlaybackController* controller) {
    DialogInstanceID* record =
        controller ? controller->GetObjData<DialogInstanceID>(Symbol(kObjDataName), false) : nullptr;
    return record ? record->mID : -1;
}

void DialogInstanceID::Set(PlaybackController* controller, int32_t id) {
    if (!controller)
        return;
    auto* record = new DialogInstanceID();
    record->mID = id;
    controller->AddObjData<DialogInstanceID>(record, Symbol(kObjDataName));
}

TypeDescription* TypeDescriptionGetter<DialogInstanceID>::Get() {
    // Filled in on the first call only; later calls return at the check below, so the member is
    // not added twice.
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DialogInstanceID> builder(sDescription);
    static MemberDescription sID;
    QV_META_MEMBER(builder, sID, DialogInstanceID, mID);
    return builder.Get();
}
