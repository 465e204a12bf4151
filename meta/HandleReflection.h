#pragma once
// Descriptions of the typed resource handles. Including this header gives every Handle<T> whose
// target T has a description getter one of its own ("Handle<T>"), all with the same content:
//   size of a handle; flags 0x20000 (handle type) and 0x4; no extension
//   one member "Baseclass_HandleBase" (member flag 0x10)
//   eMetaOpSerialize, eMetaOpStateChecksum, eMetaOpEquivalence, eMetaOpConvertFrom, eMetaOpLoadDependentResources,
//   eMetaOpGetObjectName, eMetaOpCreateComputedValue, eMetaOpFromString, eMetaOpReportHandles
// eMetaOpCreateAnimMixer comes only from the animatable-handle batch. Building Handle<T>'s
// description does not build T's: the target is asked for when a name is resolved.
#include "core/String.h"
#include "meta/ComputedValue.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeName.h"
#include "meta/resource/Handle.h"
#include "meta/resource/HandleBase.h"

template <class T>
struct TypeName<Handle<T>> {
    static const char* Get() { return ComposeTemplateTypeName<Handle<T>, T>("Handle"); }
};

// The parts every typed handle shares (HandleReflection.cpp).
namespace handle_reflection_detail {
// eMetaOpSerialize: writes the record's name whatever its flags; reads a name and, when it is not
// empty, points the handle at the cache's record of that name and the given type.
int32_t Serialize(HandleBase& handle, TypeDescription* description, TypeDescription* target, MetaStream& stream);
// eMetaOpConvertFrom: from a String (the text is the name) or any handle type (its record's name), the
// cache's record of that name and the given type; otherwise the default conversion's answer.
int32_t ConvertFrom(void* object, TypeDescription* description, MemberDescription* member, TypeDescription* target,
                    const MetaConvertFromData& data);
// eMetaOpGetObjectName of HandleBase, with HandleBase's description. eMetaOpLoadDependentResources and
// eMetaOpFromString likewise.
int32_t LoadDependentResources(void* object, MemberDescription* member, void* userData);
int32_t FromString(void* object, MemberDescription* member, void* userData);
} // namespace handle_reflection_detail

template <class T>
struct HandleTypeOperations {
    static int32_t Serialize(void* object, TypeDescription* description, MemberDescription*, void* userData) {
        return handle_reflection_detail::Serialize(*static_cast<HandleBase*>(object), description,
                                                   ::GetTypeDescription<T>(), *static_cast<MetaStream*>(userData));
    }
    static int32_t ConvertFrom(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
        return handle_reflection_detail::ConvertFrom(object, description, member, ::GetTypeDescription<T>(),
                                                     *static_cast<const MetaConvertFromData*>(userData));
    }
    static int32_t LoadDependentResources(void* object, TypeDescription*, MemberDescription* member, void* userData) {
        return handle_reflection_detail::LoadDependentResources(object, member, userData);
    }
    static int32_t FromString(void* object, TypeDescription*, MemberDescription* member, void* userData) {
        return handle_reflection_detail::FromString(object, member, userData);
    }
    // eMetaOpCreateComputedValue (null object): a new ComputedValueDerived<Handle<T>> with both handles null,
    // contribution 0 and mix scale 1, whatever initial value is offered. 0 without memory.
    static int32_t CreateComputedValue(void*, TypeDescription*, MemberDescription*, void* userData) {
        auto* data = static_cast<MetaCreateComputedValueData*>(userData);
        data->mpResult = new ComputedValueDerived<Handle<T>>();
        return data->mpResult ? eOpDone : eOpFailed;
    }
};

template <class T>
struct TypeDescriptionGetter<Handle<T>> {
    static TypeDescription* Get() {
        static TypeDescription sDescription;
        if (sDescription.IsInitialized())
            return &sDescription;
        using Operations = HandleTypeOperations<T>;
        TypeDescriptionBuilder<Handle<T>> builder(sDescription, kTypeHandle | kTypeIntrinsic);
        static MemberDescription sBase;
        builder.template AddBase<HandleBase>(sBase, "Baseclass_HandleBase");
        static OperationNode sSerialize, sChecksum, sEquivalence, sConvert, sDependents, sName, sComputed, sFromText,
            sPreload;
        builder.InstallOperation(sSerialize, eMetaOpSerialize, &Operations::Serialize)
            .InstallOperation(sChecksum, eMetaOpStateChecksum, &HandleBase::MetaCRC32)
            .InstallOperation(sEquivalence, eMetaOpEquivalence, &HandleBase::MetaEquivalence)
            .InstallOperation(sConvert, eMetaOpConvertFrom, &Operations::ConvertFrom)
            .InstallOperation(sDependents, eMetaOpLoadDependentResources, &Operations::LoadDependentResources)
            .InstallOperation(sName, eMetaOpGetObjectName, &HandleBase::MetaGetObjectName)
            .InstallOperation(sComputed, eMetaOpCreateComputedValue, &Operations::CreateComputedValue)
            .InstallOperation(sFromText, eMetaOpFromString, &Operations::FromString)
            .InstallOperation(sPreload, eMetaOpReportHandles, &HandleBase::MetaPreloadAsync);
        return builder.Get();
    }
};
