#pragma once
#include "core/ContainerInterface.h"
#include "core/ContainersFwd.h"
#include "core/StdAllocator.h"

#include <set>

// An ordered set, tree nodes from the shared size pools. The std::set interface is public; the
// reflective interface addresses elements by their index in ascending order (each index operation
// walks from the first element) and uses the index iterator.
template <class T, class Compare>
class Set : public ContainerInterface, public std::set<T, Compare, StdAllocator<T>> {
public:
    using Tree = std::set<T, Compare, StdAllocator<T>>;
    using Tree::Tree;

    Set() = default;
    Set(const Set&) = default;
    Set(Set&&) = default;
    Set& operator=(const Set&) = default;
    Set& operator=(Set&&) = default;
    ~Set() override = default;

    TypeDescription* GetContainerDataClassDescription() const final { return ContainerElementType<T>::Get(); }
    int32_t GetSize() const final { return int32_t(this->size()); }
    String GetElementName(int32_t index) const final { return String::FromInt(index); }
    // The element may be read through the pointer; changing its order key breaks the set.
    void* GetElement(int32_t index) final {
        auto element = Walk(index);
        return element == this->end() ? nullptr : const_cast<T*>(&*element);
    }

    void RemoveElement(int32_t index) final {
        auto element = Walk(index);
        if (element != this->end())
            this->erase(element);
    }
    // Inserts a copy of the value (a default element for null); a duplicate is not inserted.
    void AddElement(int32_t index, const void* key, const void* value) final {
        if (value)
            this->insert(*static_cast<const T*>(value));
        else
            this->insert(T());
    }
    void SetElement(int32_t index, const void* key, const void* value) final {}

    bool Contains(const T& value) const { return this->find(value) != this->end(); }

private:
    typename Tree::const_iterator Walk(int32_t index) const {
        if (index < 0)
            return this->end();
        auto element = this->begin();
        while (index-- > 0 && element != this->end())
            ++element;
        return element;
    }
};
