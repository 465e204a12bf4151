#pragma once
// The interfaces every animated value rests on: the untyped base (name, flag word with the value
// kind in its top byte, the common virtual operations), the typed interface of one value type, the
// untyped interface of keyed tracks, and the load context through which values of an animation read
// their data and take key data from the animation's one key buffer.
//
// ComputeValue contract (every value follows it): run Prepare when kAnimValueNeedsResort is set;
// find the value v for the time; an additive value writes v scaled by the contribution (0.99999 or
// more counts as 1) into mAdditiveValue and 0 as contribution, leaving mValue alone; any other value
// writes v into mValue and the contribution, unclamped, leaving mAdditiveValue alone. A value with
// nothing to evaluate writes the zero of its type with contribution 0. The result is a
// ComputedValue<T> of the value type, preset by the caller. No allocation, no failure path.
#include "core/ContainersFwd.h"
#include "core/Ptr.h"
#include "core/Symbol.h"
#include "core/TypeDescriptionFwd.h"

#include <cstdint>

class AnimationMixerBase;
class MetaStream;
class PlaybackController;
class AnimationValueInterfaceBase;
class KeyframedValueInterface;
template <class T>
class AnimatedValueInterface;

QV_DECLARE_TYPE_DESCRIPTION(AnimationValueInterfaceBase);
QV_DECLARE_TYPE_DESCRIPTION(KeyframedValueInterface);
// Defined with the registration of the animated value types.
template <class T>
struct TypeDescriptionGetter<AnimatedValueInterface<T>> {
    static TypeDescription* Get();
};

// Bits of AnimationValueInterfaceBase::mFlags below the kind byte.
enum AnimationValueFlags : int32_t {
    kAnimValueEmpty = 0x1,                // a mixer has no active entry
    kAnimValueHomogeneous = 0x200,        // names no single target; left out of name collection
    kAnimValueStyleIdle = 0x1000,         // belongs to the agent's style idles
    kAnimValueForceApply = 0x2000,        // the next property write happens even when equal
    kAnimValueHolderOwned = 0x4000,       // deleted when the Ptr holding it lets it go
    kAnimValueNeedsResort = 0x8000,       // a mixer must re-sort before its next evaluation
    kAnimValueAdditive = 0x10000,         // evaluates into mAdditiveValue with contribution 0
    kAnimValueNotOwned = 0x20000,         // the animation listing it does not destroy it
    kAnimValueSkipPausedRoots = 0x40000,  // mixer: skip entries whose root controller is paused
    kAnimValueTransientTarget = 0x100000, // drives the transient property set (or the mover's other mixer)
};

// The value kind: the top byte of mFlags, naming the target a value drives.
enum AnimationValueKind : int32_t {
    eValueKindNone = 0,
    eValueKindTime = 1,
    eValueKindContribution = 2,
    eValueKindNodeTransform = 3,
    eValueKindMoverTransform = 4,
    eValueKindProperty = 5,
    eValueKindBlocking = 7,
    eValueKindSkeletonPose = 8,
    eValueKindVertexPositions = 65,
    eValueKindVertexNormals = 66,
};

// The state of one animation being read. The key buffer belongs to the animation; values take
// their key data from it by bump allocation and never free it.
struct AnimationLoadContext {
    MetaStream* mpStream = nullptr;
    uint8_t* mpKeyBuffer = nullptr;
    int32_t mKeyBufferSize = 0;
    int32_t mUsed = 0;

    // Raises the used count to the next multiple of 32 (at most to the buffer size).
    void AlignTo32();
    // The buffer at the used count; the used count grows by the size raised to a multiple of 4.
    // Null, and nothing taken, when the request is negative or would pass the end of the buffer.
    void* Allocate(int32_t size);
};

class AnimationValueInterfaceBase {
public:
    AnimationValueInterfaceBase() = default;
    explicit AnimationValueInterfaceBase(const Symbol& name) : mName(name) {}
    AnimationValueInterfaceBase(const AnimationValueInterfaceBase&) = default;
    AnimationValueInterfaceBase& operator=(const AnimationValueInterfaceBase&) = default;
    virtual ~AnimationValueInterfaceBase() = default;

    // Earliest and latest key time; without keys 10000 and 0 (the earliest exceeds the latest).
    virtual float GetMinTime() const { return 10000.0f; }
    virtual float GetMaxTime() const { return 0.0f; }
    // Null; a mixer answers itself.
    virtual AnimationMixerBase* GetMixer() { return nullptr; }
    // Inserts mName unless kAnimValueHomogeneous is set.
    virtual void CollectNames(Set<Symbol>* names);
    // The description of the value type T.
    virtual TypeDescription* GetValueDescription() = 0;
    // Reads the value from the context's stream with its type's serialise operation (member by
    // member without one). False when the stream failed or the data was refused.
    virtual bool Serialize(AnimationLoadContext* context);
    // Fills the ComputedValue<T> at result; see the contract above.
    virtual void ComputeValue(void* result, PlaybackController* controller, const float* contribution, float time) = 0;
    // Mixers add an entry; other values ignore it.
    virtual void AddValue(PlaybackController* controller, Ptr<AnimationValueInterfaceBase>* value, const float* weight);
    // Mixers remove every entry of the controller and answer whether any went; others answer false.
    virtual bool RemoveValues(PlaybackController* controller);
    virtual bool IsConstant() const { return false; }
    virtual bool IsEmpty() const { return false; }
    // Copies up to the key count of times, tangent modes and values (T) into non-null arrays and
    // answers the key count; 0 for values without keys.
    virtual int32_t GetKeyData(float* times, int32_t* tangentModes, void* values);
    virtual TypeDescription* GetTypeDescription();
    // The whole object (a class with a second base answers its own address).
    virtual void* GetObjectPointer() { return this; }

    // Stores the low 8 bits of kind as the top byte of mFlags; the other bits stay.
    void SetValueKind(int32_t kind) {
        mFlags = int32_t((uint32_t(mFlags) & 0x00FFFFFFu) | (uint32_t(kind & 0xFF) << 24));
    }
    int32_t GetValueKind() const { return int32_t(uint32_t(mFlags) >> 24); }
    // The deferred re-sort of a mixer; only mixers carry kAnimValueNeedsResort.
    void Prepare();

    Symbol mName;
    int32_t mFlags = 0;
};

// The typed interface of values of T. Made through its type description, it evaluates to nothing.
template <class T>
class AnimatedValueInterface : public AnimationValueInterfaceBase {
public:
    using AnimationValueInterfaceBase::AnimationValueInterfaceBase;
    AnimatedValueInterface() = default;
    AnimatedValueInterface(const AnimatedValueInterface&) = default;
    AnimatedValueInterface& operator=(const AnimatedValueInterface&) = default;
    ~AnimatedValueInterface() override = default;

    TypeDescription* GetValueDescription() override { return ::GetTypeDescription<T>(); }
    void ComputeValue(void*, PlaybackController*, const float*, float) override {}
    TypeDescription* GetTypeDescription() override { return ::GetTypeDescription<AnimatedValueInterface<T>>(); }
    void* GetObjectPointer() override { return this; }

    virtual AnimatedValueInterface<T>* GetAnimatedValueInterface() { return this; }
};

// The untyped interface of keyed tracks; its own answers are the empty ones.
class KeyframedValueInterface {
public:
    KeyframedValueInterface() = default;
    KeyframedValueInterface(const KeyframedValueInterface&) = default;
    KeyframedValueInterface& operator=(const KeyframedValueInterface&) = default;
    virtual ~KeyframedValueInterface() = default;

    virtual Symbol GetName() const { return Symbol(); }
    virtual int32_t GetNumKeys() const { return 0; }
    // The key record (time, tangent mode, value) at index; null outside the keys.
    virtual void* GetSample(int32_t) { return nullptr; }
    virtual TypeDescription* GetSampleDescription() { return nullptr; }
    virtual void* GetKeyValuePtr(int32_t) { return nullptr; }
    virtual TypeDescription* GetValueDescription() { return nullptr; }
    // Any bit of the mask set.
    virtual bool TestFlags(int32_t) const { return false; }
    virtual void SetFlags(int32_t) {}
    virtual void ClearFlags(int32_t) {}
    virtual int32_t GetValueKind() const { return 0; }
    virtual TypeDescription* GetTypeDescription();
    virtual void* GetObjectPointer() { return this; }
};

// Deletes values with kAnimValueHolderOwned when the Ptr holding them lets them go; other values are
// not counted.
// By hand, not PtrCounted: no count, only the flag.
QV_PTR_HOOK_BY_HAND(AnimationValueInterfaceBase);
template <>
struct PtrReferenceHook<AnimationValueInterfaceBase> {
    static void Apply(AnimationValueInterfaceBase* value, int32_t delta) {
        if (delta < 0 && (value->mFlags & kAnimValueHolderOwned))
            delete value;
    }
};
