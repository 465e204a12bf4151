/*
 * Builds the run-time descriptions that let constant animated values be created, cast and streamed
 * by type. The description for a given T is built on first request and kept in a static; its
 * serialise entry unwraps the object to its value and hands that to the shared, non-template body,
 * which runs T's own serialise operation. Since the template's getter is defined here, the types
 * it supports are fixed by the list of instantiations that closes the code.
 */
#include "animation/SingleValue.h"

#include "animation/AnimationValueReflection.h"
#include "animation/HandleValues.h"
#include "animation/PhonemeKey.h"
#include "animation/TextValues.h"
#include "animation/VertexAnimationValues.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaStream.h"
#include "meta/TypeRegistry.h"
#include "meta/ValueTypeReflection.h"

// The name is composed from the template's name and T's own type name, so T must have a TypeName
// of its own.
template <class T>
struct TypeName<SingleValue<T>> {
    static const char* Get() { return ComposeTemplateTypeName<SingleValue<T>, T>("SingleValue"); }
};

int32_t SerializeSingleValueBody(void* value, TypeDescription* valueType, MetaStream& stream) {
    MetaOperation operation = valueType ? valueType->GetOperation(eMetaOpSerialize) : nullptr;
    // Reached both when T has no description and when its description installs no serialise
    // operation.
    if (!operation)
        operation = &TypeRegistry::DefaultSerialize;
    const int32_t result = operation(value, valueType, nullptr, &stream);
    // The answer is narrowed to two values: a result other than eOpFailed counts as done, unless
    // the stream carries an error, which turns even a successful operation into a failure.
    return result == eOpFailed || stream.HasError() ? int32_t(eOpFailed) : int32_t(eOpDone);
}

namespace {

template <class T>
int32_t SerializeSingleValue(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (!object || !userData)
        return eOpFailed;
    // T's description is passed on, not the wrapper's, which would lead back to this function.
    return SerializeSingleValueBody(&static_cast<SingleValue<T>*>(object)->mValue, ::GetTypeDescription<T>(),
                                    *static_cast<MetaStream*>(userData));
}

} // namespace

template <class T>
TypeDescription* TypeDescriptionGetter<SingleValue<T>>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<SingleValue<T>> builder(sDescription);
    builder.SetFunctions(&kAnimationValueFunctionTable<SingleValue<T>, &CastAnimationValueToConcrete>);
    static MemberDescription sBase;
    builder.template AddBase<AnimationValueInterfaceBase>(sBase, "Baseclass_AnimationValueInterfaceBase");
    static OperationNode sSerialize;
    // Replaces the member-by-member form, which is why the base registered above adds nothing to
    // the stream.
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &SerializeSingleValue<T>);
    return builder.Get();
}

// A SingleValue of a type not listed here compiles against the header but fails to link when its
// description is asked for.
template struct TypeDescriptionGetter<SingleValue<float>>;
template struct TypeDescriptionGetter<SingleValue<bool>>;
template struct TypeDescriptionGetter<SingleValue<int>>;
template struct TypeDescriptionGetter<SingleValue<Vector3>>;
template struct TypeDescriptionGetter<SingleValue<Quaternion>>;
template struct TypeDescriptionGetter<SingleValue<Transform>>;
template struct TypeDescriptionGetter<SingleValue<Color>>;
template struct TypeDescriptionGetter<SingleValue<Polar>>;
template struct TypeDescriptionGetter<SingleValue<String>>;
template struct TypeDescriptionGetter<SingleValue<Handle<D3DMesh>>>;
template struct TypeDescriptionGetter<SingleValue<Handle<Dlg>>>;
template struct TypeDescriptionGetter<SingleValue<Handle<Font>>>;
template struct TypeDescriptionGetter<SingleValue<Handle<PhonemeTable>>>;
template struct TypeDescriptionGetter<SingleValue<Handle<PropertySet>>>;
template struct TypeDescriptionGetter<SingleValue<Handle<SoundData>>>;
template struct TypeDescriptionGetter<SingleValue<Handle<K3Texture>>>;
template struct TypeDescriptionGetter<SingleValue<AnimOrChore>>;
template struct TypeDescriptionGetter<SingleValue<ScriptEnum>>;
template struct TypeDescriptionGetter<SingleValue<PhonemeKey>>;
template struct TypeDescriptionGetter<SingleValue<K3PositionSample>>;
template struct TypeDescriptionGetter<SingleValue<K3NormalSample>>;
