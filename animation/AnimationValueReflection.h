#pragma once
// Type names and descriptions of the animated-value interfaces, for the files that describe value
// classes. The description of AnimatedValueInterface<T> is built on first use for any T.
#include "animation/AnimationValueInterface.h"
#include "animation/PhonemeKey.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/ValueTypeReflection.h"

class AnimOrChore;

QV_TYPE_NAME(AnimationValueInterfaceBase, "AnimationValueInterfaceBase");
QV_TYPE_NAME(KeyframedValueInterface, "KeyframedValueInterface");
QV_TYPE_NAME(Ptr<AnimationValueInterfaceBase>, "Ptr<AnimationValueInterfaceBase>");

template <class T>
struct TypeName<AnimatedValueInterface<T>> {
    static const char* Get() { return ComposeTemplateTypeName<AnimatedValueInterface<T>, T>("AnimatedValueInterface"); }
};

// CastToConcrete entries: the object is a pointer to the named interface; it becomes the whole
// object (GetObjectPointer) with its own description (GetTypeDescription).
void CastAnimationValueToConcrete(void** object, TypeDescription** description);
void CastKeyframedInterfaceToConcrete(void** object, TypeDescription** description);

// The description the batches install on: T's own, except for the pair, whose description this
// folder builds itself (so a batch run before the folder's install never makes a placeholder of it).
TypeDescription* BuildAnimOrChoreDescription();
template <class T>
inline TypeDescription* BatchValueTypeDescription() {
    return GetTypeDescription<T>();
}
template <>
inline TypeDescription* BatchValueTypeDescription<AnimOrChore>() {
    return BuildAnimOrChoreDescription();
}

// Installs one operation on T's description; the node lives for the program (descriptions keep a
// pointer to it).
template <class T, int32_t Id, MetaOperation Function>
void InstallValueTypeOperation() {
    static OperationNode sNode;
    sNode.mId = Id;
    sNode.mpFunction = Function;
    BatchValueTypeDescription<T>()->InstallOperation(&sNode);
}

template <class T>
struct ValueTypeTag {
    using Type = T;
};

// Calls visit(ValueTypeTag<T>{}) for each value type that gets the mixer and computed-value
// operations, in their installation order.
template <class Visit>
void ForEachBatchValueType(Visit&& visit) {
    visit(ValueTypeTag<Vector3>{});
    visit(ValueTypeTag<Quaternion>{});
    visit(ValueTypeTag<Transform>{});
    visit(ValueTypeTag<float>{});
    visit(ValueTypeTag<int>{});
    visit(ValueTypeTag<bool>{});
    visit(ValueTypeTag<String>{});
    visit(ValueTypeTag<Color>{});
    visit(ValueTypeTag<AnimOrChore>{});
    visit(ValueTypeTag<PhonemeKey>{});
    visit(ValueTypeTag<Polar>{});
}

// The function table of a polymorphic value class: T's own New, Delete, Construct, CopyConstruct
// and Destroy (Delete and Destroy reach the virtual destructors), and the given cast.
template <class T, void (*Cast)(void**, TypeDescription**)>
inline constexpr TypeFunctionTable kAnimationValueFunctionTable = [] {
    TypeFunctionTable table = TypeFunctions<T>::MakeTable();
    table.mpCastToConcrete = Cast;
    return table;
}();

template <class T>
TypeDescription* TypeDescriptionGetter<AnimatedValueInterface<T>>::Get() {
    using Interface = AnimatedValueInterface<T>;
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Interface> builder(sDescription);
    builder.SetFunctions(&kAnimationValueFunctionTable<Interface, &CastAnimationValueToConcrete>);
    static MemberDescription sBase;
    builder.template AddBase<AnimationValueInterfaceBase>(sBase, "Baseclass_AnimationValueInterfaceBase");
    return builder.Get();
}
