/*
 * Implements the key buffer allocation used while loading, the default behaviour of animated
 * values, and the type descriptions that let generic code handle them through void pointers. To
 * read a value, Serialize asks it for its concrete description and whole-object address and runs
 * that type's operation on the context's stream. The defaults for adding, removing and key data do
 * nothing, which leaves them to mixers and keyed tracks to override. Descriptions are filled on
 * first request and shared afterwards.
 */
#include "animation/AnimationValueInterface.h"

#include "animation/AnimationMixer.h"
#include "animation/AnimationValueReflection.h"
#include "core/Set.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaStream.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeRegistry.h"

#include <algorithm>

// ---- AnimationLoadContext ----------------------------------------------------------------------

void AnimationLoadContext::AlignTo32() {
    // A used count of 33 becomes 64, or 50 in a buffer of 50 bytes. The inner max keeps the count
    // from dropping if it already exceeds the buffer size.
    const int64_t aligned = (int64_t(mUsed) + 31) & ~int64_t(31);
    mUsed = int32_t(std::min<int64_t>(aligned, std::max(mKeyBufferSize, mUsed)));
}

void* AnimationLoadContext::Allocate(int32_t size) {
    // The sum is made in 64 bits so that a huge size cannot wrap and pass the test. A size of 0
    // passes and answers the current position.
    if (size < 0 || !mpKeyBuffer || int64_t(mUsed) + size > int64_t(mKeyBufferSize))
        return nullptr;
    // With 8 bytes used, a request for 6 starts at offset 8 and leaves 16 used, or 14 in a buffer
    // of 14.
    void* block = mpKeyBuffer + mUsed;
    // The rounding may only reach past the end when the request itself ends there.
    mUsed = int32_t(std::min<int64_t>(int64_t(mUsed) + ((int64_t(size) + 3) & ~int64_t(3)), mKeyBufferSize));
    return block;
}

// ---- AnimationValueInterfaceBase ---------------------------------------------------------------

void AnimationValueInterfaceBase::CollectNames(Set<Symbol>* names) {
    if (names && !(mFlags & kAnimValueHomogeneous))
        names->insert(mName);
}

bool AnimationValueInterfaceBase::Serialize(AnimationLoadContext* context) {
    if (!context || !context->mpStream)
        return false;
    MetaStream& stream = *context->mpStream;
    // This call and GetObjectPointer are both virtual, so the operation gets the concrete type
    // together with the address that fits it.
    TypeDescription* description = GetTypeDescription();
    MetaOperation operation = description ? description->GetOperation(eMetaOpSerialize) : nullptr;
    if (!operation)
        operation = &TypeRegistry::DefaultSerialize;
    const int32_t result = operation(GetObjectPointer(), description, nullptr, &stream);
    // Either sign is enough to fail: the operation's own result or an error left on the stream.
    return result != eOpFailed && !stream.HasError();
}

void AnimationValueInterfaceBase::AddValue(PlaybackController*, Ptr<AnimationValueInterfaceBase>*, const float*) {}

bool AnimationValueInterfaceBase::RemoveValues(PlaybackController*) { return false; }

int32_t AnimationValueInterfaceBase::GetKeyData(float*, int32_t*, void*) { return 0; }

TypeDescription* AnimationValueInterfaceBase::GetTypeDescription() {
    return ::GetTypeDescription<AnimationValueInterfaceBase>();
}

// Values other than mixers never carry the re-sort bit; a mixer's re-sort answers it. Without one
// the bit is simply cleared so that evaluation does not ask again.
void AnimationValueInterfaceBase::Prepare() {
    if (!(mFlags & kAnimValueNeedsResort))
        return;
    // On the mixer path the bit is not touched here; that is left to Resolve.
    if (AnimationMixerBase* mixer = GetMixer())
        mixer->Resolve();
    else
        mFlags &= ~int32_t(kAnimValueNeedsResort);
}

TypeDescription* KeyframedValueInterface::GetTypeDescription() {
    return ::GetTypeDescription<KeyframedValueInterface>();
}

// ---- Type descriptions -------------------------------------------------------------------------

void CastAnimationValueToConcrete(void** object, TypeDescription** description) {
    // The cast from void adjusts nothing, so the incoming pointer must be exactly the interface's
    // address. The local keeps that address while both arguments are overwritten.
    auto* value = static_cast<AnimationValueInterfaceBase*>(*object);
    *description = value->GetTypeDescription();
    *object = value->GetObjectPointer();
}

void CastKeyframedInterfaceToConcrete(void** object, TypeDescription** description) {
    auto* value = static_cast<KeyframedValueInterface*>(*object);
    *description = value->GetTypeDescription();
    *object = value->GetObjectPointer();
}

namespace {

// The virtual destructor makes this destroy and free the whole derived object.
void DeleteAnimationValue(void* object) { delete static_cast<AnimationValueInterfaceBase*>(object); }
void DestroyAnimationValue(void* object) {
    static_cast<AnimationValueInterfaceBase*>(object)->~AnimationValueInterfaceBase();
}
// Also fills the Destroy entry of the keyed interface's table.
void ConstructNothing(void*) {}
void CopyConstructNothing(void*, const void*) {}

// Abstract: nothing is made; Construct and CopyConstruct leave the memory to the derived class.
constexpr TypeFunctionTable kAnimationValueFunctions = {
    nullptr,
    &DeleteAnimationValue,
    &ConstructNothing,
    &CopyConstructNothing,
    &DestroyAnimationValue,
    &CastAnimationValueToConcrete,
};

void* NewKeyframedInterface() { return new KeyframedValueInterface(); }
void DeleteKeyframedInterface(void* object) { ::operator delete(object); }
void ConstructKeyframedInterface(void* memory) { ::new (memory) KeyframedValueInterface(); }
// The source is ignored because the class has no data members to copy.
void CopyConstructKeyframedInterface(void* memory, const void*) { ::new (memory) KeyframedValueInterface(); }

// Delete frees the memory without a virtual call; Destroy does nothing.
constexpr TypeFunctionTable kKeyframedInterfaceFunctions = {
    &NewKeyframedInterface,           &DeleteKeyframedInterface, &ConstructKeyframedInterface,
    &CopyConstructKeyframedInterface, &ConstructNothing,         &CastKeyframedInterfaceToConcrete,
};

} // namespace

TypeDescription* TypeDescriptionGetter<AnimationValueInterfaceBase>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<AnimationValueInterfaceBase> builder(sDescription);
    builder.SetFunctions(&kAnimationValueFunctions);
    // Static, because the description that refers to them outlives this call.
    static MemberDescription sName, sFlags;
    QV_META_MEMBER(builder, sName, AnimationValueInterfaceBase, mName);
    QV_META_MEMBER(builder, sFlags, AnimationValueInterfaceBase, mFlags);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<KeyframedValueInterface>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    // No members are described, as the interface holds no data.
    TypeDescriptionBuilder<KeyframedValueInterface> builder(sDescription, kTypeNotSerialized);
    builder.SetFunctions(&kKeyframedInterfaceFunctions);
    return builder.Get();
}
