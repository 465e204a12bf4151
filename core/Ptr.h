#pragma once
#include <cstdint>

// The reference hook of Ptr<T>. Ptr calls Apply(object, +1) when it starts pointing at a non-null
// object and Apply(object, -1) when it stops. The default hook does nothing, so a Ptr to most types is
// a plain, non-owning pointer; types that keep their own count specialise the hook next to the type:
//     template <> struct PtrReferenceHook<Node> : PtrCountAndDelete<Node> {};
//     template <> struct PtrReferenceHook<ScriptObject> : PtrCountOnly<ScriptObject> {};
template <class T>
struct PtrReferenceHook {
    static void Apply(T*, int32_t) {}
};

// Adds the delta to object->mRefCount; deletion is someone else's business.
template <class T>
struct PtrCountOnly {
    static void Apply(T* object, int32_t delta) { object->mRefCount += delta; }
};

// Adds the delta to object->mRefCount and deletes the object when the count reaches 0.
template <class T>
struct PtrCountAndDelete {
    static void Apply(T* object, int32_t delta) {
        object->mRefCount += delta;
        if (delta < 0 && object->mRefCount == 0)
            delete object;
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
