#pragma once
// The animation resource and the run-time value forms built with it: a value with its own
// contribution (keyed values are KeyframedValue<T>, constants SingleValue<T>). The file reader and
// writer are in Animation_Serialize.cpp.
#include "animation/AnimationValueInterface.h"
#include "animation/KeyframedValue.h"
#include "animation/SingleValue.h"
#include "core/DCArray.h"
#include "core/Ptr.h"
#include "core/Symbol.h"
#include "core/Transform.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/ComputedValue.h"
#include "meta/IntrinsicTypes.h"
#include "meta/ValueTypeReflection.h"
#include "meta/resource/ToolProps.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class HandleObjectInfo;
class HuffmanTree;
class MemberDescription;
class PlaybackController;

// The record values compute into, under the name the earlier users know.
template <class T>
using AnimatedValueOutput = ComputedValue<T>;

// A value of T: the typed computation that ComputeValue forwards to.
template <class T>
class AnimationValue : public AnimatedValueInterface<T> {
public:
    using AnimatedValueInterface<T>::AnimatedValueInterface;

    void ComputeValue(void* output, PlaybackController* controller, const float* weight, float time) override {
        Compute(*static_cast<AnimatedValueOutput<T>*>(output), controller, weight ? *weight : 1.0f, time);
    }
    virtual void Compute(AnimatedValueOutput<T>& out, PlaybackController* controller, float weight, float time) = 0;
};

// A constant with a contribution of its own (1 when made), multiplied into the weight. Additive (flag
// kAnimValueAdditive): the output's additive part is the value scaled by the weight (unscaled from 0.99999 on)
// and its contribution is 0.
template <class T>
class SingleContributionValue final : public AnimationValue<T> {
public:
    explicit SingleContributionValue(const Symbol& name) : AnimationValue<T>(name) {
        this->mFlags |= kAnimValueTransientTarget;
    }

    void Compute(AnimatedValueOutput<T>& out, PlaybackController*, float weight, float) override {
        // No mixer to prepare in this form: the pending mark is simply answered.
        this->mFlags &= ~int32_t(kAnimValueNeedsResort);
        const float w = mContribution * weight;
        if (this->mFlags & kAnimValueAdditive) {
            out.mAdditiveValue = mValue * (w < 0.99999f ? w : 1.0f);
            out.mContribution = 0.0f;
            return;
        }
        out.mValue = mValue;
        out.mContribution = w;
    }
    bool IsConstant() const override { return true; }

    T mValue{};
    float mContribution = 1.0f;
};

// The animation resource ("anm"): a named set of animated values with a length. Values of a
// version-4 file live in one value block (constructed in place) and take their keys from one key
// block; values added at run time or read from older files are heap objects. A value flagged
// kAnimValueNotOwned belongs to someone else and is never destroyed here. Main thread only.
//
// Holders count it with Ptr<Animation> (mRefCount); the last release deletes it. Animations the
// object cache made belong to the cache (their handles), not to counted pointers.
class Animation : public PtrCounted {
public:
    Animation() = default;
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;
    // ClearValues.
    virtual ~Animation();
    virtual TypeDescription* GetTypeDescription();
    virtual void* GetObjectPointer() { return this; }

    // Takes ownership (unless the value carries kAnimValueNotOwned); the value is found after those
    // added before it. Null is ignored.
    void AddValue(AnimationValueInterfaceBase* value);
    // The first value with that name, of that value type (null: any) and kind (0: any); null when
    // none matches.
    AnimationValueInterfaceBase* FindValue(const Symbol& name, TypeDescription* valueType = nullptr,
                                           int32_t kind = 0) const;
    int32_t GetValueCount() const { return mValues.GetSize(); }
    AnimationValueInterfaceBase* GetValue(int32_t index) const { return mValues[index].Get(); }
    // Removes the value when listed (later values move down), destroys it by the ownership rule and
    // clears the caller's pointer; otherwise nothing. Answers whether it was listed.
    bool RemoveValue(AnimationValueInterfaceBase*& value);
    // Destroys every owned value (in the value block: in place), empties the list, frees both
    // blocks; mLength becomes 0.
    void ClearValues();
    // This animation (emptied first) takes the other's values and blocks and copies its name and
    // length; the other is left without values or blocks.
    void MoveFrom(Animation& other);
    // Whether the address lies in the value block (such a value is destroyed in place).
    bool IsInValueBlock(const void* address) const;
    int32_t GetValueBlockSize() const { return mValueBlockSize; }
    int32_t GetKeyBlockSize() const { return mKeyBlockSize; }
    const uint8_t* GetValueBlock() const { return mpValueBlock; }
    const uint8_t* GetKeyBlock() const { return mpKeyBlock; }

    // eMetaOpSerialize. Reading (versions 0 to 4): the members, then the value section. A rejected file
    // leaves the animation empty, sets the stream's error flag, prints one error line naming the file
    // and the cause and answers 0. Writing: mVersion becomes 4 and the whole version-4 body is
    // written (values, flags, names as Symbols); a value whose class cannot be stored answers 0 and
    // writes nothing.
    static int32_t MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);
    // The whole stream file of this animation (the engine's own magic); empty when it cannot be
    // written.
    std::vector<uint8_t> WriteFileBytes();
    // Replaces this animation with the one in the stream file over the bytes (named `name` for its
    // messages and its default name; the file's Huffman tree, when given, decodes coded names).
    // False when the stream or the animation was refused.
    bool ReadFileBytes(const uint8_t* data, size_t size, const char* name, HuffmanTree* nameTree = nullptr);

    // Whether values of the class may be stored in and read from animation files: the keyed,
    // compressed and constant tracks of the eight value types and any class registered here (not
    // the interfaces, mixers, property sets, handles or placeholders).
    static bool IsStoredValueClass(TypeDescription* description);
    static void RegisterStoredValueClass(TypeDescription* description);

    // Value names chores and movers look for, and the template of an agent's animation module.
    static Symbol GetAbsoluteNodeName() { return Symbol("absoluteNode"); }
    static Symbol GetRelativeNodeName() { return Symbol("relativeNode"); }
    static constexpr const char* kModuleAnimationPropName = "module_animation.prop";

    int32_t mVersion = 0;
    uint32_t mFlags = 0;
    Symbol mName;
    float mLength = 0.0f;
    float mAdditiveMask = 0.0f;
    ToolProps mToolProps;
    // A version-4 file's value groups as stored (class, value count, the group's argument word),
    // for tools; cleared with the values.
    struct StoredGroup {
        Symbol mClass;
        uint16_t mCount = 0;
        uint16_t mArgument = 0;
    };
    std::vector<StoredGroup> mStoredGroups;
    HandleObjectInfo* mpHandleObjectInfo = nullptr;

private:
    friend struct AnimationReader;
    friend struct AnimationWriter;
    void DestroyValue(AnimationValueInterfaceBase* value);

    friend struct TypeDescriptionGetter<Animation>;
    // Described as "mValues" (not serialised: the value section carries the values). A Ptr here
    // counts nothing: the animation owns its values (AddValue drops kAnimValueHolderOwned).
    DCArray<Ptr<AnimationValueInterfaceBase>> mValues;
    uint8_t* mpValueBlock = nullptr; // 32-aligned, engine heap
    int32_t mValueBlockSize = 0;
    uint8_t* mpKeyBlock = nullptr; // 32-aligned, engine heap
    int32_t mKeyBlockSize = 0;
};

QV_TYPE_NAME(Animation, "Animation");
QV_DECLARE_TYPE_DESCRIPTION(Animation);
