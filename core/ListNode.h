#pragma once

// The links an object carries for one intrusive list. T derives from ListNode<T, N>; N tells apart
// several link pairs of one class (an object may sit in one list per N). The list that owns the
// links (LinkedList<T, N>) is the only writer.
template <class T, int N = 0>
class ListNode {
public:
    T* GetListPrev() const { return mpListPrev; }
    T* GetListNext() const { return mpListNext; }

protected:
    ListNode() = default;
    ~ListNode() = default;
    // Copies start unlinked: links belong to the object's place in a list, not to its value.
    ListNode(const ListNode&) {}
    ListNode& operator=(const ListNode&) { return *this; }

private:
    template <class, int>
    friend class LinkedList;

    T* mpListPrev = nullptr; // toward the first object, or null
    T* mpListNext = nullptr; // toward the last object, or null
};
