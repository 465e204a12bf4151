#pragma once
// The description of every SArray<T, N> whose element type is described: "SArray<T,N>" without
// members (the elements are the value). eMetaOpSerialize serialises the N elements in order through the
// element type's operation (or the default); eMetaOpEquivalence compares them; eMetaOpTypeVersionRecord makes the
// version record from the type's name alone.
#include "core/SArray.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeName.h"
#include "meta/TypeVersionRecord.h"

namespace sarray_reflection_detail {

// The version CRC is the CRC-32 of the cleaned type name: the layout is fixed by the name, since an
// SArray has no members of its own.
inline int32_t VersionRecord(void*, TypeDescription* description, MemberDescription* member, void* userData) {
    if (member && (member->mFlags & kMemberNotSerialized))
        return eOpNotApplicable;
    auto* record = static_cast<TypeVersionRecord*>(userData);
    record->mTypeSymbol = description->mNameSymbol;
    record->mSize = description->mSize;
    record->mbBlocked = !(description->mFlags & kTypeNoSizeBlock);
    record->mVersionCrc = description->GetTypeName().Crc32(true);
    return eOpDone;
}

} // namespace sarray_reflection_detail

template <class T, int N>
struct TypeName<SArray<T, N>> {
    static const char* Get() { return ComposeTemplateTypeName<SArray<T, N>, T, TypeNameInteger<N>>("SArray"); }
};

template <class T, int N>
struct SArrayOperations {
    using Array = SArray<T, N>;

    static int32_t Serialize(void* object, TypeDescription*, MemberDescription*, void* userData) {
        Array& array = *static_cast<Array*>(object);
        MetaStream& stream = *static_cast<MetaStream*>(userData);
        TypeDescription* element = GetTypeDescription<T>();
        bool ok = true;
        for (int32_t i = 0; i < N; ++i) {
            if (stream.IsReading() && stream.HasError())
                return eOpFailed;
            ok &= PerformMetaOperation(&array[i], element, nullptr, eMetaOpSerialize, &stream) != eOpFailed;
        }
        return ok && !stream.HasError() ? eOpDone : eOpFailed;
    }

    static int32_t Equivalence(void* object, TypeDescription*, MemberDescription*, void* userData) {
        auto& data = *static_cast<MetaEquivalenceData*>(userData);
        data.mbEqual = *static_cast<const Array*>(object) == *static_cast<const Array*>(data.mpOther);
        return eOpDone;
    }
};

template <class T, int N>
struct TypeDescriptionGetter<SArray<T, N>> {
    static TypeDescription* Get() {
        static TypeDescription sDescription;
        if (sDescription.IsInitialized())
            return &sDescription;
        // Blocked: a member of an SArray type is written inside a size block.
        TypeDescriptionBuilder<SArray<T, N>> builder(sDescription);
        static OperationNode sSerialize, sEquivalence, sVersion;
        builder.InstallOperation(sSerialize, eMetaOpSerialize, &SArrayOperations<T, N>::Serialize);
        builder.InstallOperation(sEquivalence, eMetaOpEquivalence, &SArrayOperations<T, N>::Equivalence);
        builder.InstallOperation(sVersion, eMetaOpTypeVersionRecord, &sarray_reflection_detail::VersionRecord);
        return builder.Get();
    }
};
