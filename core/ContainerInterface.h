#pragma once
#include "core/String.h"
#include "core/TypeDescriptionFwd.h"

#include <cstdint>

// The base of the reflective containers (DCArray, Map, Set, Deque): lets code that knows a
// container only through its TypeDescription count, walk, read, add, set and remove elements.
// Elements are addressed by a zero-based index in iteration order (array order, or ascending key
// order for the ordered containers); "element" pointers point at the element's storage (the value,
// for a Map) and are read through the element's TypeDescription.
//
// Iteration protocol:
//     if (c.GetSize() > 0) {
//         void* it = c.CreateIterator();
//         do { Visit(c.IteratorGetElement(it)); } while (c.IteratorNext(it));
//     }
// IteratorNext's false answer has freed the iterator; a caller that stops early frees it with
// ContainerInterface::FreeIterator. Adding or removing elements while an iterator is open is not
// allowed.
class ContainerInterface {
public:
    ContainerInterface() = default;
    ContainerInterface(const ContainerInterface&) = default;
    ContainerInterface& operator=(const ContainerInterface&) = default;
    virtual ~ContainerInterface() = default;

    // The description of the elements (of the values, for a Map); null until a description of
    // the container type has been built (the meta side fills ContainerElementType<T>).
    virtual TypeDescription* GetContainerDataClassDescription() const = 0;
    virtual int32_t GetSize() const = 0;
    // Text naming the element: its index in decimal, or a Map's key as text. Out of range: "".
    virtual String GetElementName(int32_t index) const = 0;
    // Null out of range.
    virtual void* GetElement(int32_t index) = 0;

    // An index iterator on the first element; Map iterates its tree instead.
    virtual void* CreateIterator();
    // Steps forward; at the end frees the iterator and answers false.
    virtual bool IteratorNext(void* iterator);
    virtual String IteratorGetElementName(void* iterator) const;
    virtual void* IteratorGetElement(void* iterator);
    virtual void* IteratorGetKey(void* iterator);

    virtual bool IsKeyed() const { return false; }
    virtual void* GetKey(int32_t index) { return nullptr; }
    virtual TypeDescription* GetContainerKeyClassDescription() const { return nullptr; }
    // Every container answers true; the query keeps its place among the operations.
    virtual bool IsReflectable() const { return true; }

    // A negative n does nothing.
    virtual void Resize(int32_t n) {}
    virtual void ClearElements() {}
    // A negative index does nothing.
    virtual void RemoveElement(int32_t index) = 0;
    // Key and value may be null: a null value stands for the default element.
    virtual void AddElement(int32_t index, const void* key, const void* value) = 0;
    virtual void SetElement(int32_t index, const void* key, const void* value) = 0;

    // Frees an iterator that the caller abandons before IteratorNext answered false.
    static void FreeIterator(void* iterator);

    // Text of a key for element names, through the key type's to-text operation (MetaServices);
    // empty before the reflection layer is installed.
    static String KeyToText(const void* key, TypeDescription* keyDescription);

protected:
    // Iterator storage: trivially destructible values in engine-heap blocks of their size.
    static void* AllocIterator(size_t size);
};

// The description getter of a container's element (or key) type T: a per-type registration, which
// the reflection layer fills when it builds the description of a container of T. Null before.
template <class T>
struct ContainerElementType {
    static inline TypeDescription* (*spGetDescription)() = nullptr;
    static TypeDescription* Get() { return spGetDescription ? spGetDescription() : nullptr; }
};
