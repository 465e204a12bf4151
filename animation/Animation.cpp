#include "animation/Animation.h"

Animation::~Animation() {
    for (AnimationValueInterfaceBase* value : mValues)
        delete value;
}

void Animation::AddValue(AnimationValueInterfaceBase* value) {
    if (value)
        mValues.push_back(value);
}

AnimationValueInterfaceBase* Animation::FindValue(const Symbol& name, TypeDescription* valueType, int32_t kind) const {
    for (AnimationValueInterfaceBase* value : mValues) {
        if (value->mName == name && (!valueType || value->GetValueDescription() == valueType) &&
            (kind == 0 || value->GetValueKind() == kind))
            return value;
    }
    return nullptr;
}
