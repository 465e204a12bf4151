#include "language/DialogLinks.h"

#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "meta/IntrinsicTypes.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/resource/HandleObjectInfo.h"

int32_t DialogInstance::GetInstanceID(PlaybackController* controller) {
    InstanceID* record = controller ? controller->GetObjData<InstanceID>(Symbol(kObjDataName), false) : nullptr;
    return record ? record->mID : -1;
}

void DialogInstance::SetInstanceID(PlaybackController* controller, int32_t id) {
    if (!controller)
        return;
    auto* record = new InstanceID();
    record->mID = id;
    controller->AddObjData<InstanceID>(record, Symbol(kObjDataName));
}

Handle<Chore> MakeChoreHandle(Chore* chore) {
    HandleObjectInfo* info = HandleObjectInfo::Create(String(), GetChoreDescription(), chore);
    return Handle<Chore>(info);
}

TypeDescription* TypeDescriptionGetter<DialogInstance::InstanceID>::Get() {
    using ID = DialogInstance::InstanceID;
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<ID> builder(sDescription);
    static MemberDescription sID;
    QV_META_MEMBER(builder, sID, ID, mID);
    return builder.Get();
}
