/*
 * Manages the values of an animation and the memory they live in. A value is either a separate
 * heap object or sits inside one shared block, and DestroyValue tells the two apart by address.
 * Removing, clearing and moving all keep the value list, the blocks and their sizes in step, so
 * that nothing is destroyed twice.
 */
#include "animation/Animation.h"

#include "core/EngineHeap.h"

#include <algorithm>
#include <vector>

Animation::~Animation() { ClearValues(); }

void Animation::AddValue(AnimationValueInterfaceBase* value) {
    if (!value)
        return;
    // Cleared before the pointer is made, so that the list's Ptr counts nothing from the start.
    value->mFlags &= ~int32_t(kAnimValueHolderOwned);
    mValues.Add(Ptr<AnimationValueInterfaceBase>(value));
}

AnimationValueInterfaceBase* Animation::FindValue(const Symbol& name, TypeDescription* valueType, int32_t kind) const {
    for (int32_t i = 0; i < mValues.GetSize(); ++i) {
        AnimationValueInterfaceBase* value = mValues[i].Get();
        if (value->mName == name && (!valueType || value->GetValueDescription() == valueType) &&
            (kind == 0 || value->GetValueKind() == kind))
            return value;
    }
    return nullptr;
}

bool Animation::IsInValueBlock(const void* address) const {
    const auto* byte = static_cast<const uint8_t*>(address);
    // The end is exclusive: in a block of 64 bytes offset 63 is inside and 64 is not.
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
    int32_t index = -1;
    for (int32_t i = 0; value && i < mValues.GetSize() && index < 0; ++i) {
        if (mValues[i].Get() == value)
            index = i;
    }
    if (index < 0)
        return false;
    // The list entry goes first, while the value it points to still exists.
    mValues.RemoveElement(index);
    DestroyValue(value);
    value = nullptr;
    return true;
}

// The list lets its pointers go first (they count nothing), then the values are destroyed.
void Animation::ClearValues() {
    std::vector<AnimationValueInterfaceBase*> values;
    values.reserve(size_t(mValues.GetSize()));
    for (int32_t i = 0; i < mValues.GetSize(); ++i)
        values.push_back(mValues[i].Get());
    mValues.ClearElements();
    for (AnimationValueInterfaceBase* value : values)
        DestroyValue(value);
    mStoredGroups.clear();
    // Freed after the destructors have run, since values may lie in the value block and use keys
    // from the key block.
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
    other.mValues.ClearElements();
    mStoredGroups = std::move(other.mStoredGroups);
    other.mStoredGroups.clear();
    mpValueBlock = other.mpValueBlock;
    mValueBlockSize = other.mValueBlockSize;
    mpKeyBlock = other.mpKeyBlock;
    mKeyBlockSize = other.mKeyBlockSize;
    // Without this the other animation's destructor would free blocks that now belong to this one.
    other.mpValueBlock = nullptr;
    other.mpKeyBlock = nullptr;
    other.mValueBlockSize = 0;
    other.mKeyBlockSize = 0;
    mName = other.mName;
    mLength = other.mLength;
}
