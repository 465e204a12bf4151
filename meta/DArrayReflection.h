#pragma once
// The description of every DArray<T> whose element type is described: "DArray<T>" with the members
// "mSize" and "mCapacity" (no container base) and eMetaOpSerialize (u32 count, then each value through
// the element's operation; reading appends) and eMetaOpStateChecksum (each value's own).
#include "core/DArray.h"
#include "meta/ContainerReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeName.h"

template <class T>
struct TypeName<DArray<T>> {
    static const char* Get() { return ComposeTemplateTypeName<DArray<T>, T>("DArray"); }
};

template <class T>
struct DArrayOperations {
    using Array = DArray<T>;

    // Reading checks the count against the bytes left before the capacity is raised by it.
    static int32_t Serialize(void* object, TypeDescription*, MemberDescription*, void* userData) {
        Array& array = *static_cast<Array*>(object);
        MetaStream& stream = *static_cast<MetaStream*>(userData);
        TypeDescription* element = GetTypeDescription<T>();
        MetaOperation operation = FindMetaOperation(element, eMetaOpSerialize);
        using container_reflection_detail::CallOnElement;
        bool ok = true;
        if (stream.IsWriting()) {
            uint32_t count = uint32_t(array.GetSize());
            stream.SerializeUInt32(count);
            for (int32_t i = 0; i < array.GetSize(); ++i)
                ok &= CallOnElement(operation, &array[i], element, &stream);
            return ok ? eOpDone : eOpFailed;
        }
        uint32_t count = 0;
        if (!ReadContainerCount(stream, count, element))
            return eOpFailed;
        if (count == 0)
            return eOpDone;
        // Room for the count, but never for more values than the bytes left could fill in memory.
        const uint32_t room = ReserveForCount(count, stream.GetBytesLeft(), sizeof(T));
        if (uint64_t(room) + uint64_t(array.GetCapacity()) > uint64_t(INT32_MAX) ||
            !array.Reserve(int32_t(room) + array.GetCapacity())) {
            stream.SetError();
            return eOpFailed;
        }
        for (uint32_t i = 0; i < count && !stream.HasError(); ++i) {
            T value{};
            ok &= CallOnElement(operation, &value, element, &stream);
            if (!array.Add(value)) {
                stream.SetError();
                break;
            }
        }
        return ok && !stream.HasError() ? eOpDone : eOpFailed;
    }

    static int32_t StateChecksum(void* object, TypeDescription*, MemberDescription*, void* userData) {
        Array& array = *static_cast<Array*>(object);
        TypeDescription* element = GetTypeDescription<T>();
        bool ok = true;
        for (int32_t i = 0; i < array.GetSize(); ++i)
            ok &= container_reflection_detail::PerformOnElement(&array[i], element, eMetaOpStateChecksum, userData);
        return ok ? eOpDone : eOpFailed;
    }
};

template <class T>
struct TypeDescriptionGetter<DArray<T>> {
    static TypeDescription* Get() {
        static TypeDescription sDescription;
        if (sDescription.IsInitialized())
            return &sDescription;
        using Array = DArray<T>;
        TypeDescriptionBuilder<Array> builder(sDescription);
        static MemberDescription sSize, sCapacity;
        QV_META_MEMBER(builder, sSize, Array, mSize);
        QV_META_MEMBER(builder, sCapacity, Array, mCapacity);
        static OperationNode sSerialize, sChecksum;
        builder.InstallOperation(sSerialize, eMetaOpSerialize, &DArrayOperations<T>::Serialize);
        builder.InstallOperation(sChecksum, eMetaOpStateChecksum, &DArrayOperations<T>::StateChecksum);
        return builder.Get();
    }
};
