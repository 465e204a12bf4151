#pragma once
#include "core/ContainerInterface.h"
#include "core/ContainersFwd.h"
#include "core/StdAllocator.h"

#include <deque>

// A double-ended queue over the engine's allocator. The std::deque interface is public. The
// reflective interface appends at the back and sets elements in place (meta/ContainerReflection.h
// describes Deque types).
template <class T>
class Deque : public ContainerInterface, public std::deque<T, StdAllocator<T>> {
public:
    using Queue = std::deque<T, StdAllocator<T>>;
    using Queue::Queue;

    Deque() = default;
    Deque(const Deque&) = default;
    Deque(Deque&&) = default;
    Deque& operator=(const Deque&) = default;
    Deque& operator=(Deque&&) = default;
    ~Deque() override = default;

    TypeDescription* GetContainerDataClassDescription() const final { return ContainerElementType<T>::Get(); }
    int32_t GetSize() const final { return int32_t(this->size()); }
    String GetElementName(int32_t index) const final { return String::FromInt(index); }
    void* GetElement(int32_t index) final { return IsIndex(index) ? &(*this)[size_t(index)] : nullptr; }

    void RemoveElement(int32_t index) final {
        if (IsIndex(index))
            this->erase(this->begin() + index);
    }
    // Appends a copy of the value (a default element for null); index and key are ignored.
    void AddElement(int32_t index, const void* key, const void* value) final {
        if (value)
            this->push_back(*static_cast<const T*>(value));
        else
            this->emplace_back();
    }
    // Replaces the element at the index (a default element for null); out of range, nothing.
    void SetElement(int32_t index, const void* key, const void* value) final {
        if (!IsIndex(index))
            return;
        if (value)
            (*this)[size_t(index)] = *static_cast<const T*>(value);
        else
            (*this)[size_t(index)] = T();
    }

private:
    bool IsIndex(int32_t index) const { return index >= 0 && size_t(index) < this->size(); }
};
