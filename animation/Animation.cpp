#include "animation/Animation.h"

#include "core/EngineHeap.h"

#include <algorithm>

Animation::~Animation() { ClearValues(); }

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

bool Animation::IsInValueBlock(const void* address) const {
    const auto* byte = static_cast<const uint8_t*>(address);
    return mpValueBlock && byte >= mpValueBlock && byte < mpValueBlock + mValueBlockSize;
}

// Values in the value block share its memory: only their destructors run.
void Animation::DestroyValue(AnimationValueInterfaceBase* value) {
    if (!value || (value->mFlags & kAnimValueNotOwned))
        return;
    if (IsInValueBlock(value))
        value->~AnimationValueInterfaceBase();
    else
        delete value;
}

bool Animation::RemoveValue(AnimationValueInterfaceBase*& value) {
    auto it = std::find(mValues.begin(), mValues.end(), value);
    if (!value || it == mValues.end())
        return false;
    mValues.erase(it);
    DestroyValue(value);
    value = nullptr;
    return true;
}

void Animation::ClearValues() {
    for (AnimationValueInterfaceBase* value : mValues)
        DestroyValue(value);
    mValues.clear();
    mStoredGroups.clear();
    EngineHeap::Free(mpValueBlock);
    EngineHeap::Free(mpKeyBlock);
    mpValueBlock = nullptr;
    mpKeyBlock = nullptr;
    mValueBlockSize = 0;
    mKeyBlockSize = 0;
    mLength = 0.0f;
}

void Animation::MoveFrom(Animation& other) {
    if (&other == this)
        return;
    ClearValues();
    mValues = std::move(other.mValues);
    other.mValues.clear();
    mStoredGroups = std::move(other.mStoredGroups);
    other.mStoredGroups.clear();
    mpValueBlock = other.mpValueBlock;
    mValueBlockSize = other.mValueBlockSize;
    mpKeyBlock = other.mpKeyBlock;
    mKeyBlockSize = other.mKeyBlockSize;
    other.mpValueBlock = nullptr;
    other.mpKeyBlock = nullptr;
    other.mValueBlockSize = 0;
    other.mKeyBlockSize = 0;
    mName = other.mName;
    mLength = other.mLength;
}
