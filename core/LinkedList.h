#pragma once
#include "core/Assert.h"
#include "core/ListNode.h"

#include <cstdint>

// The head of an intrusive doubly linked list: no allocation, the objects carry their own links
// (ListNode<T, N>). One global head per listed class. Not locked; each list says which thread owns it.
//
// An object is linked when it is the first or the last of the list or when both its links are set,
// so an object may be in at most one list per N.
template <class T, int N = 0>
class LinkedList {
public:
    using Node = ListNode<T, N>;

    constexpr LinkedList() = default;
    LinkedList(const LinkedList&) = delete;
    LinkedList& operator=(const LinkedList&) = delete;

    int32_t GetCount() const { return mCount; }
    bool IsEmpty() const { return mCount == 0; }
    T* GetFirst() const { return mpFirst; }
    T* GetLast() const { return mpLast; }
    static T* GetNext(T* object) { return AsNode(object)->mpListNext; }
    static T* GetPrev(T* object) { return AsNode(object)->mpListPrev; }

    bool Contains(T* object) const {
        const Node* node = AsNode(object);
        return object == mpFirst || object == mpLast || (node->mpListPrev && node->mpListNext);
    }

    // The object must not be linked here already.
    void PushFront(T* object) {
        QV_ASSERT(!Contains(object));
        Node* node = AsNode(object);
        node->mpListPrev = nullptr;
        node->mpListNext = mpFirst;
        if (mpFirst)
            AsNode(mpFirst)->mpListPrev = object;
        else
            mpLast = object;
        mpFirst = object;
        ++mCount;
    }

    void PushBack(T* object) {
        QV_ASSERT(!Contains(object));
        Node* node = AsNode(object);
        node->mpListNext = nullptr;
        node->mpListPrev = mpLast;
        if (mpLast)
            AsNode(mpLast)->mpListNext = object;
        else
            mpFirst = object;
        mpLast = object;
        ++mCount;
    }

    // Links the object just before `before`, which must be linked.
    void InsertBefore(T* before, T* object) {
        QV_ASSERT(Contains(before) && !Contains(object));
        Node* node = AsNode(object);
        T* previous = AsNode(before)->mpListPrev;
        node->mpListPrev = previous;
        node->mpListNext = before;
        AsNode(before)->mpListPrev = object;
        if (previous)
            AsNode(previous)->mpListNext = object;
        else
            mpFirst = object;
        ++mCount;
    }

    // Unlinks the object; false (and nothing changes) when it is not linked.
    bool Remove(T* object) {
        Node* node = AsNode(object);
        if (object == mpFirst) {
            mpFirst = node->mpListNext;
            if (mpFirst)
                AsNode(mpFirst)->mpListPrev = nullptr;
            else
                mpLast = nullptr;
        } else if (object == mpLast) {
            mpLast = node->mpListPrev;
            if (mpLast)
                AsNode(mpLast)->mpListNext = nullptr;
            else
                mpFirst = nullptr;
        } else if (!node->mpListPrev || !node->mpListNext) {
            return false;
        } else {
            AsNode(node->mpListPrev)->mpListNext = node->mpListNext;
            AsNode(node->mpListNext)->mpListPrev = node->mpListPrev;
        }
        node->mpListPrev = nullptr;
        node->mpListNext = nullptr;
        --mCount;
        return true;
    }

private:
    static Node* AsNode(T* object) { return static_cast<Node*>(object); }

    int32_t mCount = 0;
    T* mpFirst = nullptr;
    T* mpLast = nullptr;
};
