#pragma once
#include "core/ContainerInterface.h"
#include "core/ContainersFwd.h"
#include "core/StdAllocator.h"

#include <map>
#include <new>
#include <utility>

// An ordered map with unique keys, tree nodes from the shared size pools. The std::map interface is
// public; the reflective interface addresses entries by their index in key order (each index
// operation walks from the first entry) and iterates the tree directly.
template <class K, class V, class Compare>
class Map : public ContainerInterface, public std::map<K, V, Compare, StdAllocator<std::pair<const K, V>>> {
public:
    using Tree = std::map<K, V, Compare, StdAllocator<std::pair<const K, V>>>;
    using Tree::Tree;

    Map() = default;
    Map(const Map&) = default;
    Map(Map&&) = default;
    Map& operator=(const Map&) = default;
    Map& operator=(Map&&) = default;
    ~Map() override = default;

    TypeDescription* GetContainerDataClassDescription() const final { return ContainerElementType<V>::Get(); }
    int32_t GetSize() const final { return int32_t(this->size()); }
    // The key as text (through the key type's to-text operation); "" past the end.
    String GetElementName(int32_t index) const final {
        auto entry = Walk(index);
        return entry == this->end() ? String() : KeyText(entry->first);
    }
    void* GetElement(int32_t index) final {
        auto entry = Walk(index);
        return entry == this->end() ? nullptr : &entry->second;
    }

    void* CreateIterator() final {
        void* iterator = AllocIterator(sizeof(typename Tree::iterator));
        ::new (iterator) typename Tree::iterator(this->begin());
        return iterator;
    }
    bool IteratorNext(void* iterator) final {
        auto& entry = *static_cast<typename Tree::iterator*>(iterator);
        if (entry != this->end() && ++entry != this->end())
            return true;
        FreeIterator(iterator);
        return false;
    }
    String IteratorGetElementName(void* iterator) const final {
        return KeyText((*static_cast<typename Tree::iterator*>(iterator))->first);
    }
    void* IteratorGetElement(void* iterator) final {
        return &(*static_cast<typename Tree::iterator*>(iterator))->second;
    }
    void* IteratorGetKey(void* iterator) final {
        return const_cast<K*>(&(*static_cast<typename Tree::iterator*>(iterator))->first);
    }

    bool IsKeyed() const final { return true; }
    void* GetKey(int32_t index) final {
        auto entry = Walk(index);
        return entry == this->end() ? nullptr : const_cast<K*>(&entry->first);
    }
    TypeDescription* GetContainerKeyClassDescription() const final { return ContainerElementType<K>::Get(); }

    void RemoveElement(int32_t index) final {
        auto entry = Walk(index);
        if (entry != this->end())
            this->erase(entry);
    }
    void AddElement(int32_t index, const void* key, const void* value) final { SetElement(index, key, value); }
    // Finds or inserts the key's entry, then assigns the value (the default value for null). A null
    // key does nothing.
    void SetElement(int32_t index, const void* key, const void* value) final {
        if (!key)
            return;
        V& slot = (*this)[*static_cast<const K*>(key)];
        if (value)
            slot = *static_cast<const V*>(value);
        else
            slot = V();
    }

    // map[key] = value, inserting the key when absent.
    void SetElement(const K& key, const V& value) { (*this)[key] = value; }

private:
    typename Tree::iterator Walk(int32_t index) const {
        auto& self = const_cast<Map&>(*this);
        if (index < 0)
            return self.end();
        auto entry = self.begin();
        while (index-- > 0 && entry != self.end())
            ++entry;
        return entry;
    }
    static String KeyText(const K& key) { return ContainerInterface::KeyToText(&key, ContainerElementType<K>::Get()); }
};
