#pragma once
// Descriptions and meta operations of the reflective containers. Including this header gives every
// DCArray<T>, Map<K,V,C> and Set<T,C> whose element types are described a description getter:
//     GetTypeDescription<DCArray<String>>()  // "DCArray<String>": serialise, checksum, equivalence, texts
//     GetTypeDescription<Map<String, int>>() // "Map<String,int,less<String>>": serialise, checksum, equivalence
//     GetTypeDescription<Set<String>>()      // "Set<String,less<String>>": serialise
//     GetTypeDescription<Deque<float>>()    // "Deque<float>": serialise
// Per-element work goes through the element type's operation of the same id, or the registry's
// default (PerformMetaOperation).
#include "core/ContainerInterface.h"
#include "core/DCArray.h"
#include "core/Deque.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/Set.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/MetaWiring.h"
#include "meta/TypeDescriptionBuilder.h"

#include "meta/TypeName.h"

// The one description of every Ptr<T> element or key: pointer-sized, not serialised, no functions.
// PtrBase stands for every T; no object is one, and it counts nothing.
class PtrBase {};

QV_TYPE_NAME(ContainerInterface, "ContainerInterface");
QV_TYPE_NAME(Ptr<PtrBase>, "Ptr<PtrBase>");
QV_DECLARE_TYPE_DESCRIPTION(ContainerInterface);
QV_DECLARE_TYPE_DESCRIPTION(Ptr<PtrBase>);

template <class T>
struct TypeName<DCArray<T>> {
    static const char* Get() { return ComposeTemplateTypeName<DCArray<T>, T>("DCArray"); }
};
template <class K, class V, class C>
struct TypeName<Map<K, V, C>> {
    static const char* Get() { return ComposeTemplateTypeName<Map<K, V, C>, K, V, C>("Map"); }
};
template <class T>
struct TypeName<Deque<T>> {
    static const char* Get() { return ComposeTemplateTypeName<Deque<T>, T>("Deque"); }
};
template <class T, class C>
struct TypeName<Set<T, C>> {
    static const char* Get() { return ComposeTemplateTypeName<Set<T, C>, T, C>("Set"); }
};

// The description that stands for container elements (and keys) of type T.
template <class T>
struct ContainerElementDescription {
    static TypeDescription* Get() { return GetTypeDescription<T>(); }
};
template <class U>
struct ContainerElementDescription<Ptr<U>> {
    static TypeDescription* Get() { return GetTypeDescription<Ptr<PtrBase>>(); }
};

// Operations shared by the containers (ContainerReflection.cpp).
// eMetaOpFromString: a keyed container stays as it is, any other is emptied; answers 1.
int32_t ContainerInterface_SetFromString(void* object, TypeDescription* description, MemberDescription* member,
                                         void* userData);
// eMetaOpToString: no text; answers 1.
int32_t ContainerInterface_MetaToString(void* object, TypeDescription* description, MemberDescription* member,
                                        void* userData);

// Reads a stored element count through MetaStream::SerializeCount: 0 or less reads as empty. Every
// element takes at least one byte, so a count above the bytes left sets the stream's error flag and
// answers false; only when every part of an element is of a type that is not serialised (it writes
// no bytes) the bound is kMaxUnserializedContainerCount.
constexpr uint32_t kMaxUnserializedContainerCount = 65536;
bool ReadContainerCount(MetaStream& stream, uint32_t& count, TypeDescription* elementDescription,
                        TypeDescription* keyDescription = nullptr);
// How many elements to reserve for a read count: no more than the bytes left could fill as elements
// of this size in memory, and at least one.
constexpr uint32_t ReserveForCount(uint32_t count, uint32_t bytesLeft, size_t elementSize) {
    const size_t room = bytesLeft / elementSize;
    const size_t cap = room < 1 ? 1 : room;
    return count < cap ? count : uint32_t(cap);
}

namespace container_reflection_detail {

// Binds the element type's description getter into core's per-type registration; called by every
// container getter.
template <class T>
void BindElementType() {
    ContainerElementType<T>::spGetDescription = &ContainerElementDescription<T>::Get;
}

template <class Container>
ContainerInterface* AsInterface(void* object) {
    return static_cast<ContainerInterface*>(static_cast<Container*>(object));
}

template <class Container>
int32_t SetFromString(void* object, TypeDescription*, MemberDescription* member, void* userData) {
    return ContainerInterface_SetFromString(AsInterface<Container>(object), GetTypeDescription<ContainerInterface>(),
                                            member, userData);
}

template <class Container>
int32_t MetaToString(void* object, TypeDescription*, MemberDescription* member, void* userData) {
    return ContainerInterface_MetaToString(AsInterface<Container>(object), GetTypeDescription<ContainerInterface>(),
                                           member, userData);
}

// True when the element (or key) type's operation answered non-zero.
inline bool PerformOnElement(void* element, TypeDescription* description, int32_t id, void* userData) {
    return PerformMetaOperation(element, description, nullptr, id, userData) != eOpFailed;
}

// An element operation found once for a whole container (FindMetaOperation); with none, every call
// counts as done.
inline bool CallOnElement(MetaOperation operation, void* element, TypeDescription* description, void* userData) {
    return !operation || operation(element, description, nullptr, userData) != eOpFailed;
}

inline bool ElementsEqual(const void* a, const void* b, TypeDescription* description) {
    MetaEquivalenceData data;
    data.mpOther = b;
    PerformMetaOperation(const_cast<void*>(a), description, nullptr, eMetaOpEquivalence, &data);
    return data.mbEqual;
}

} // namespace container_reflection_detail

// ---- DCArray -----------------------------------------------------------------------------------

template <class T>
struct DCArrayOperations {
    using Array = DCArray<T>;

    // Count (u32), then each element through its eMetaOpSerialize. Reading appends to what is there.
    static int32_t Serialize(void* object, TypeDescription*, MemberDescription*, void* userData) {
        Array& array = *static_cast<Array*>(object);
        MetaStream& stream = *static_cast<MetaStream*>(userData);
        TypeDescription* element = ContainerElementDescription<T>::Get();
        MetaOperation operation = FindMetaOperation(element, eMetaOpSerialize);
        using container_reflection_detail::CallOnElement;
        bool ok = true;
        if (stream.IsWriting()) {
            uint32_t count = uint32_t(array.GetSize());
            stream.SerializeUInt32(count);
            for (T& value : array)
                ok &= CallOnElement(operation, &value, element, &stream);
            return ok ? eOpDone : eOpFailed;
        }
        uint32_t count = 0;
        if (!ReadContainerCount(stream, count, element))
            return eOpFailed;
        if (count == 0)
            return eOpDone;
        // Room for no more elements than the bytes left could fill as elements in memory: a hostile
        // count of small stored elements must not reserve many times the file's size up front.
        const uint32_t reserve = ReserveForCount(count, stream.GetBytesLeft(), sizeof(T));
        if (!array.Grow(int32_t(reserve))) {
            stream.SetError();
            return eOpFailed;
        }
        for (uint32_t i = 0; i < count && !stream.HasError(); ++i) {
            T* value = array.AddDefault();
            if (!value) {
                stream.SetError();
                break;
            }
            ok &= CallOnElement(operation, value, element, &stream);
        }
        return ok && !stream.HasError() ? eOpDone : eOpFailed;
    }

    // Each element's eMetaOpStateChecksum, then the accumulator itself + 1 after each element.
    static int32_t StateChecksum(void* object, TypeDescription*, MemberDescription*, void* userData) {
        Array& array = *static_cast<Array*>(object);
        auto& data = *static_cast<MetaStateChecksumData*>(userData);
        TypeDescription* element = ContainerElementDescription<T>::Get();
        bool ok = true;
        for (T& value : array) {
            ok &= container_reflection_detail::PerformOnElement(&value, element, eMetaOpStateChecksum, &data);
            data.mCrc += 1;
        }
        return ok ? eOpDone : eOpFailed;
    }

    // Equal sizes and equal elements at every index (capacities do not matter).
    static int32_t Equivalence(void* object, TypeDescription*, MemberDescription*, void* userData) {
        const Array& array = *static_cast<const Array*>(object);
        auto& data = *static_cast<MetaEquivalenceData*>(userData);
        const Array& other = *static_cast<const Array*>(data.mpOther);
        TypeDescription* element = ContainerElementDescription<T>::Get();
        data.mbEqual = array.GetSize() == other.GetSize();
        for (int32_t i = 0; data.mbEqual && i < array.GetSize(); ++i)
            data.mbEqual = container_reflection_detail::ElementsEqual(&array[i], &other[i], element);
        return eOpDone;
    }
};

template <class T>
struct TypeDescriptionGetter<DCArray<T>> {
    static TypeDescription* Get() {
        static TypeDescription sDescription;
        if (sDescription.IsInitialized())
            return &sDescription;
        using Array = DCArray<T>;
        container_reflection_detail::BindElementType<T>();
        TypeDescriptionBuilder<Array> builder(sDescription, kTypeContainer);
        static MemberDescription sBase, sSize, sCapacity;
        builder.template AddBase<ContainerInterface>(sBase, "Baseclass_ContainerInterface");
        QV_META_MEMBER(builder, sSize, Array, mSize);
        QV_META_MEMBER(builder, sCapacity, Array, mCapacity);
        static OperationNode sSerialize, sChecksum, sEquivalence, sFromString, sToString;
        builder.InstallOperation(sSerialize, eMetaOpSerialize, &DCArrayOperations<T>::Serialize);
        builder.InstallOperation(sChecksum, eMetaOpStateChecksum, &DCArrayOperations<T>::StateChecksum);
        builder.InstallOperation(sEquivalence, eMetaOpEquivalence, &DCArrayOperations<T>::Equivalence);
        builder.InstallOperation(sFromString, eMetaOpFromString, &container_reflection_detail::SetFromString<Array>);
        builder.InstallOperation(sToString, eMetaOpToString, &container_reflection_detail::MetaToString<Array>);
        return builder.Get();
    }
};

// ---- Map ---------------------------------------------------------------------------------------

template <class K, class V, class C>
struct MapOperations {
    using Container = Map<K, V, C>;

    // Count (u32), then in key order each key and its value through their eMetaOpSerialize. Reading
    // reads each value into the entry of its key, so a repeated key keeps its last value.
    static int32_t Serialize(void* object, TypeDescription*, MemberDescription*, void* userData) {
        Container& map = *static_cast<Container*>(object);
        MetaStream& stream = *static_cast<MetaStream*>(userData);
        TypeDescription* keyDescription = ContainerElementDescription<K>::Get();
        TypeDescription* valueDescription = ContainerElementDescription<V>::Get();
        using container_reflection_detail::PerformOnElement;
        bool ok = true;
        if (stream.IsWriting()) {
            uint32_t count = uint32_t(map.size());
            stream.SerializeUInt32(count);
            for (auto& [key, value] : map) {
                ok &= PerformOnElement(const_cast<K*>(&key), keyDescription, eMetaOpSerialize, &stream);
                ok &= PerformOnElement(&value, valueDescription, eMetaOpSerialize, &stream);
            }
            return ok ? eOpDone : eOpFailed;
        }
        uint32_t count = 0;
        if (!ReadContainerCount(stream, count, valueDescription, keyDescription))
            return eOpFailed;
        for (uint32_t i = 0; i < count && !stream.HasError(); ++i) {
            K key = K();
            ok &= PerformOnElement(&key, keyDescription, eMetaOpSerialize, &stream);
            if (stream.HasError())
                break;
            ok &= PerformOnElement(&map[key], valueDescription, eMetaOpSerialize, &stream);
        }
        return ok && !stream.HasError() ? eOpDone : eOpFailed;
    }

    // In key order: the key's eMetaOpStateChecksum, then the value's; the accumulator is not increased.
    static int32_t StateChecksum(void* object, TypeDescription*, MemberDescription*, void* userData) {
        Container& map = *static_cast<Container*>(object);
        auto& data = *static_cast<MetaStateChecksumData*>(userData);
        TypeDescription* keyDescription = ContainerElementDescription<K>::Get();
        TypeDescription* valueDescription = ContainerElementDescription<V>::Get();
        using container_reflection_detail::PerformOnElement;
        bool ok = true;
        for (auto& [key, value] : map) {
            ok &= PerformOnElement(const_cast<K*>(&key), keyDescription, eMetaOpStateChecksum, &data);
            ok &= PerformOnElement(&value, valueDescription, eMetaOpStateChecksum, &data);
        }
        return ok ? eOpDone : eOpFailed;
    }

    // Equal sizes and, in key order, equal keys and equal values.
    static int32_t Equivalence(void* object, TypeDescription*, MemberDescription*, void* userData) {
        const Container& map = *static_cast<const Container*>(object);
        auto& data = *static_cast<MetaEquivalenceData*>(userData);
        const Container& other = *static_cast<const Container*>(data.mpOther);
        TypeDescription* keyDescription = ContainerElementDescription<K>::Get();
        TypeDescription* valueDescription = ContainerElementDescription<V>::Get();
        using container_reflection_detail::ElementsEqual;
        data.mbEqual = map.size() == other.size();
        for (auto a = map.begin(), b = other.begin(); data.mbEqual && a != map.end(); ++a, ++b) {
            data.mbEqual = ElementsEqual(&a->first, &b->first, keyDescription) &&
                           ElementsEqual(&a->second, &b->second, valueDescription);
        }
        return eOpDone;
    }
};

template <class K, class V, class C>
struct TypeDescriptionGetter<Map<K, V, C>> {
    static TypeDescription* Get() {
        static TypeDescription sDescription;
        if (sDescription.IsInitialized())
            return &sDescription;
        container_reflection_detail::BindElementType<K>();
        container_reflection_detail::BindElementType<V>();
        InstallMetaFolder(); // Map element names: the key through its type's to-text operation
        TypeDescriptionBuilder<Map<K, V, C>> builder(sDescription, kTypeContainer);
        static MemberDescription sBase;
        builder.template AddBase<ContainerInterface>(sBase, "Baseclass_ContainerInterface");
        static OperationNode sSerialize, sChecksum, sEquivalence;
        builder.InstallOperation(sSerialize, eMetaOpSerialize, &MapOperations<K, V, C>::Serialize);
        builder.InstallOperation(sChecksum, eMetaOpStateChecksum, &MapOperations<K, V, C>::StateChecksum);
        builder.InstallOperation(sEquivalence, eMetaOpEquivalence, &MapOperations<K, V, C>::Equivalence);
        return builder.Get();
    }
};

// ---- Set ---------------------------------------------------------------------------------------

template <class T, class C>
struct SetOperations {
    using Container = Set<T, C>;

    // Count (u32), then each element in order; reading inserts, so a duplicate is dropped.
    static int32_t Serialize(void* object, TypeDescription*, MemberDescription*, void* userData) {
        Container& set = *static_cast<Container*>(object);
        MetaStream& stream = *static_cast<MetaStream*>(userData);
        TypeDescription* element = ContainerElementDescription<T>::Get();
        using container_reflection_detail::PerformOnElement;
        bool ok = true;
        if (stream.IsWriting()) {
            uint32_t count = uint32_t(set.size());
            stream.SerializeUInt32(count);
            for (const T& value : set)
                ok &= PerformOnElement(const_cast<T*>(&value), element, eMetaOpSerialize, &stream);
            return ok ? eOpDone : eOpFailed;
        }
        uint32_t count = 0;
        if (!ReadContainerCount(stream, count, element))
            return eOpFailed;
        for (uint32_t i = 0; i < count && !stream.HasError(); ++i) {
            T value = T();
            ok &= PerformOnElement(&value, element, eMetaOpSerialize, &stream);
            if (!stream.HasError())
                set.insert(std::move(value));
        }
        return ok && !stream.HasError() ? eOpDone : eOpFailed;
    }
};

template <class T, class C>
struct TypeDescriptionGetter<Set<T, C>> {
    static TypeDescription* Get() {
        static TypeDescription sDescription;
        if (sDescription.IsInitialized())
            return &sDescription;
        container_reflection_detail::BindElementType<T>();
        TypeDescriptionBuilder<Set<T, C>> builder(sDescription, kTypeContainer);
        static MemberDescription sBase;
        builder.template AddBase<ContainerInterface>(sBase, "Baseclass_ContainerInterface");
        static OperationNode sSerialize;
        builder.InstallOperation(sSerialize, eMetaOpSerialize, &SetOperations<T, C>::Serialize);
        return builder.Get();
    }
};

// ---- Deque -------------------------------------------------------------------------------------

template <class T>
struct DequeOperations {
    using Container = Deque<T>;

    // Count (u32), then each element front to back; reading appends at the back.
    static int32_t Serialize(void* object, TypeDescription*, MemberDescription*, void* userData) {
        Container& deque = *static_cast<Container*>(object);
        MetaStream& stream = *static_cast<MetaStream*>(userData);
        TypeDescription* element = ContainerElementDescription<T>::Get();
        using container_reflection_detail::PerformOnElement;
        bool ok = true;
        if (stream.IsWriting()) {
            uint32_t count = uint32_t(deque.size());
            stream.SerializeUInt32(count);
            for (T& value : deque)
                ok &= PerformOnElement(&value, element, eMetaOpSerialize, &stream);
            return ok ? eOpDone : eOpFailed;
        }
        uint32_t count = 0;
        if (!ReadContainerCount(stream, count, element))
            return eOpFailed;
        for (uint32_t i = 0; i < count && !stream.HasError(); ++i) {
            T value = T();
            ok &= PerformOnElement(&value, element, eMetaOpSerialize, &stream);
            if (!stream.HasError())
                deque.push_back(std::move(value));
        }
        return ok && !stream.HasError() ? eOpDone : eOpFailed;
    }
};

template <class T>
struct TypeDescriptionGetter<Deque<T>> {
    static TypeDescription* Get() {
        static TypeDescription sDescription;
        if (sDescription.IsInitialized())
            return &sDescription;
        container_reflection_detail::BindElementType<T>();
        TypeDescriptionBuilder<Deque<T>> builder(sDescription, kTypeContainer);
        static MemberDescription sBase;
        builder.template AddBase<ContainerInterface>(sBase, "Baseclass_ContainerInterface");
        static OperationNode sSerialize;
        builder.InstallOperation(sSerialize, eMetaOpSerialize, &DequeOperations<T>::Serialize);
        return builder.Get();
    }
};
