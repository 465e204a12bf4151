#pragma once
// The light half of the ordered intrusive sets (core/IntrusiveSet.h): what an element or a holder of
// a set needs in its header, without the tree library. Only the units that walk or change the sets
// include core/IntrusiveSet.h.
//
// IntrusiveSetHook<Tag>: room for the tree links by which an element sits in one set, holding a
// self-unlinking tree hook that is built and taken down out of line. Like that hook, it is made
// unlinked, a copy starts unlinked, an assignment leaves the links as they are, and destruction
// unlinks the element from its set. An element that sits in several sets holds one hook per set,
// told apart by the tag type. Compact hooks keep the node colour in the parent pointer (three words
// instead of four).
//
// IntrusiveSetRoom<Set, Words>: room for a whole set that a class holds by value. The holder's
// constructor and destructor (out of line, in a unit that includes core/IntrusiveSet.h) build and
// take down the set; Get() reaches it there and in every unit that includes core/IntrusiveSet.h.
#include <cstddef>

struct IntrusiveSetHookOps {
    static void Construct(void* room, bool compact);
    static void Destroy(void* room, bool compact);
    static bool IsLinked(const void* room, bool compact);
    static void Unlink(void* room, bool compact);
};

template <class Tag, bool kCompact = false>
class IntrusiveSetHook {
public:
    static constexpr size_t kWords = kCompact ? 3 : 4;

    IntrusiveSetHook() { IntrusiveSetHookOps::Construct(mRoom, kCompact); }
    IntrusiveSetHook(const IntrusiveSetHook&) : IntrusiveSetHook() {}
    IntrusiveSetHook& operator=(const IntrusiveSetHook&) { return *this; }
    ~IntrusiveSetHook() { IntrusiveSetHookOps::Destroy(mRoom, kCompact); }

    bool is_linked() const { return IntrusiveSetHookOps::IsLinked(mRoom, kCompact); }
    // Leaves the set the element sits in (nothing when it sits in none).
    void unlink() { IntrusiveSetHookOps::Unlink(mRoom, kCompact); }

    // The tree hook's storage, for the sets' hook accessor.
    void* HookRoom() { return mRoom; }
    const void* HookRoom() const { return mRoom; }
    static IntrusiveSetHook* FromHookRoom(void* room) { return reinterpret_cast<IntrusiveSetHook*>(room); }
    static const IntrusiveSetHook* FromHookRoom(const void* room) {
        return reinterpret_cast<const IntrusiveSetHook*>(room);
    }

private:
    alignas(void*) unsigned char mRoom[kWords * sizeof(void*)];
};

template <class Set, size_t kWords = 4>
class IntrusiveSetRoom {
public:
    IntrusiveSetRoom();
    ~IntrusiveSetRoom();
    IntrusiveSetRoom(const IntrusiveSetRoom&) = delete;
    IntrusiveSetRoom& operator=(const IntrusiveSetRoom&) = delete;

    Set& Get();
    const Set& Get() const;

private:
    alignas(void*) unsigned char mRoom[kWords * sizeof(void*)];
};
