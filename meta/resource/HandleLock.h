#pragma once
#include "meta/resource/Handle.h"

// A Handle<T> that also holds one lock on its record for as long as it points at it: a locked
// object is never unloaded by the cache, and its type's lock operation (27) runs when the first
// lock meets an object, the unlock operation (26) when the last one goes.
template <class T>
class HandleLock : public Handle<T> {
public:
    HandleLock() = default;
    HandleLock(const HandleLock& other) : Handle<T>() { Take(other.GetHandleObjectInfo()); }
    explicit HandleLock(const HandleBase& other) { Take(other.GetHandleObjectInfo()); }
    explicit HandleLock(HandleObjectInfo* info) { Take(info); }
    explicit HandleLock(const String& name) {
        Handle<T>::SetObject(name);
        Lock(this->GetHandleObjectInfo());
    }
    ~HandleLock() { Unlock(this->GetHandleObjectInfo()); }

    // Drops the lock on the old record and the handle, then points at the new record and locks it.
    HandleLock& operator=(const HandleLock& other) {
        Retarget(other.GetHandleObjectInfo());
        return *this;
    }
    HandleLock& operator=(const HandleBase& other) {
        Retarget(other.GetHandleObjectInfo());
        return *this;
    }
    void SetObjectInfo(HandleObjectInfo* info) { Retarget(info); }
    void SetObject(const String& name) {
        Handle<T> named(name);
        Retarget(named.GetHandleObjectInfo());
    }
    // Drops the lock and clears the handle.
    void ReleaseLock() { Retarget(nullptr); }

private:
    static void Lock(HandleObjectInfo* info) {
        if (info)
            info->ModifyLockCount(1);
    }
    static void Unlock(HandleObjectInfo* info) {
        if (info)
            info->ModifyLockCount(-1);
    }
    void Take(HandleObjectInfo* info) {
        HandleBase::SetObjectInfo(info);
        Lock(info);
    }
    void Retarget(HandleObjectInfo* info) {
        HandleObjectInfo* old = this->GetHandleObjectInfo();
        if (old == info)
            return;
        Unlock(old);
        this->Clear();
        Take(info);
    }
};
