#pragma once
#include "core/String.h"
#include "meta/resource/HandleBase.h"

// A handle whose object is a T. Adds nothing to HandleBase but the element type: every operation is
// the HandleBase one. Naming constructors look the name up with T's own description, so T must
// have one where they are used.
//     Handle<PropertySet> prefs("prefs.prop");
//     if (PropertySet* set = prefs.Get()) ...
template <class T>
class Handle : public HandleBase {
public:
    Handle() = default;
    Handle(const Handle& other) = default;
    Handle& operator=(const Handle& other) = default;
    explicit Handle(HandleObjectInfo* info) : HandleBase(info) {}
    explicit Handle(const String& name) { SetObject(name); }
    explicit Handle(const char* name) { SetObject(String(name)); }

    static Handle FromHandleBase(const HandleBase& other) { return Handle(other.GetHandleObjectInfo()); }
    void CopyFromInfoPointer(HandleObjectInfo* info) {
        Clear();
        SetObjectInfo(info);
    }
    void AssignFromBase(const HandleBase& other) { Assign(other); }

    // The cache's record of that name with T's description.
    void SetObject(const String& name) { HandleBase::SetObject(name, ::GetTypeDescription<T>()); }

    // The dereference (loads on demand); null when there is no object.
    T* Get() const { return static_cast<T*>(GetHandleObjectPointer()); }
    T* GetProtected() const { return static_cast<T*>(GetHandleObjectPointerProtected()); }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
};
