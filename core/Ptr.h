#pragma once
#include "core/Assert.h"

#include <cstdint>

// The base of the objects that count their holders themselves and die with the last one: every
// Ptr to a type derived from it counts, and the last release deletes the object through its virtual
// destructor. A copy starts with no holders of its own.
class PtrCounted {
public:
    int32_t GetRefCount() const { return mRefCount; }

    int32_t mRefCount = 0;

protected:
    PtrCounted() = default;
    PtrCounted(const PtrCounted&) {}
    PtrCounted& operator=(const PtrCounted&) { return *this; }
    virtual ~PtrCounted() = default;
};

// Adds the delta to object->mRefCount; deletion is someone else's business.
template <class T>
struct PtrCountOnly {
    static void Apply(T* object, int32_t delta) {
        object->mRefCount += delta;
        QV_ASSERT(object->mRefCount >= 0);
    }
};

// Adds the delta to object->mRefCount and deletes the object when the count reaches 0.
template <class T>
struct PtrCountAndDelete {
    static void Apply(T* object, int32_t delta) {
        object->mRefCount += delta;
        QV_ASSERT(object->mRefCount >= 0);
        if (delta < 0 && object->mRefCount == 0)
            delete object;
    }
};

// The reference hook of Ptr<T>. Ptr calls Apply(object, +1) when it starts pointing at a non-null
// object and Apply(object, -1) when it stops. A type derived from PtrCounted is counted and deleted
// by this hook itself; for any other type the hook does nothing, so a Ptr to it is a plain,
// non-owning pointer. Types that keep a count of another kind specialise the hook next to the type,
// saying why (a count that never deletes, a pool element with no room for the base):
//     QV_PTR_HOOK_BY_HAND(ScriptObject);
//     template <> struct PtrReferenceHook<ScriptObject> : PtrCountOnly<ScriptObject> {};
//
// Whether a type counts is known only where it is complete, so a Ptr is made, copied or let go only
// there: a unit that saw the type only declared would take it for an uncounted one and break the
// count every other unit keeps. That unit does not compile; it includes the type's header, or the
// code that copies or releases the Ptr moves to a file that does.
//
// A specialisation is not inherited: a Ptr of a type derived from a specialised one would come here
// and hold its object uncounted. Each specialised type is therefore marked beside its hook with
// QV_PTR_HOOK_BY_HAND(T), and a Ptr of a type derived from a marked one does not compile; it holds
// a Ptr of the marked base instead.
struct PtrHookByHand {};
// Only pointers to marked types find a declaration that is not deleted.
void PtrHookOwner(...) = delete;
#define QV_PTR_HOOK_BY_HAND(T) PtrHookByHand PtrHookOwner(const T*)

template <class T>
struct PtrReferenceHook {
    static void Apply(T* object, int32_t delta) {
        static_assert(
            requires { sizeof(T); }, "Ptr<T> made, copied or released where T is only declared: include T's header");
        static_assert(
            !requires(const T* typed) { PtrHookOwner(typed); },
            "Ptr<T> of a type derived from one whose reference hook is specialised: hold a Ptr of that base");
        if constexpr (__is_base_of(PtrCounted, T))
            PtrCountAndDelete<T>::Apply(object, delta);
    }
};

// A pointer whose copies and releases call T's reference hook. Owning only when the hook counts.
template <class T>
class Ptr {
public:
    Ptr() = default;
    Ptr(T* object) : mpObject(object) { AddRef(mpObject); }
    Ptr(const Ptr& other) : mpObject(other.mpObject) { AddRef(mpObject); }
    ~Ptr() { Release(); }

    Ptr& operator=(const Ptr& other) {
        Assign(other.mpObject);
        return *this;
    }
    Ptr& operator=(T* object) {
        Assign(object);
        return *this;
    }

    // The new object is counted before the old one is let go, so assigning an object to itself
    // never lets its count touch 0 in between.
    void Assign(T* object) {
        AddRef(object);
        T* previous = mpObject;
        mpObject = object;
        DropRef(previous);
    }

    // Clears the pointer, then lets the previous object go.
    void Release() {
        T* previous = mpObject;
        mpObject = nullptr;
        DropRef(previous);
    }
    void Reset() { Release(); }

    T* Get() const { return mpObject; }
    T* operator->() const { return mpObject; }
    T& operator*() const { return *mpObject; }
    explicit operator bool() const { return mpObject != nullptr; }
    operator T*() const { return mpObject; }

private:
    static void AddRef(T* object) {
        if (object)
            PtrReferenceHook<T>::Apply(object, +1);
    }
    static void DropRef(T* object) {
        if (object)
            PtrReferenceHook<T>::Apply(object, -1);
    }

    T* mpObject = nullptr;
};
