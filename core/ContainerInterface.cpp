/*
 * Provides the default index-based iteration: the iterator is a heap-allocated int32_t that
 * CreateIterator starts at 0, the element getters read, and IteratorNext advances and finally
 * frees.
 */
#include "core/ContainerInterface.h"

#include "core/MetaServices.h"

#include <new>

String ContainerInterface::KeyToText(const void* key, TypeDescription* keyDescription) {
    return MetaServices::Get().KeyToText(key, keyDescription);
}

void* ContainerInterface::AllocIterator(size_t size) { return ::operator new(size); }

void ContainerInterface::FreeIterator(void* iterator) { ::operator delete(iterator); }

void* ContainerInterface::CreateIterator() {
    void* iterator = AllocIterator(sizeof(int32_t));
    *static_cast<int32_t*>(iterator) = 0;
    return iterator;
}

bool ContainerInterface::IteratorNext(void* iterator) {
    int32_t& index = *static_cast<int32_t*>(iterator);
    ++index;
    // With GetSize() 3, index 0 steps to 1 and 2 and answers true; reaching 3 frees the block, so
    // the caller must not touch or free the iterator afterwards.
    if (index < GetSize())
        return true;
    FreeIterator(iterator);
    return false;
}

String ContainerInterface::IteratorGetElementName(void* iterator) const {
    return GetElementName(*static_cast<const int32_t*>(iterator));
}

void* ContainerInterface::IteratorGetElement(void* iterator) { return GetElement(*static_cast<int32_t*>(iterator)); }

void* ContainerInterface::IteratorGetKey(void* iterator) { return GetKey(*static_cast<int32_t*>(iterator)); }
