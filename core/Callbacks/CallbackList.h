#pragma once
#include "core/ContainersFwd.h"

#include <cstdint>

class FunctionBase;
class TypeDescription;

// An owning, circular singly linked list of callbacks threaded through the callbacks themselves;
// mpLast->mpNext is the first callback.
//
// Calls walk the list in order and read the last callback before each call, so a callback may
// remove itself, and one appended before the then-last callback is reached is called in the same
// pass. Callbacks removed or cleared while the list is being called stay linked but are skipped,
// and are unlinked and deleted when the outermost call of the list returns.
class CallbackList {
public:
    CallbackList() = default;
    CallbackList(const CallbackList&) = delete;
    CallbackList& operator=(const CallbackList&) = delete;
    ~CallbackList();

    // Makes an empty list in raw memory.
    void Construct() {
        mpLast = nullptr;
        mCallDepth = 0;
        mbHasRemoved = false;
    }

    // Appends after the last callback and takes ownership. Always true; a null callback is ignored.
    bool Add(FunctionBase* callback);

    // Returns how many callbacks were called.
    int32_t Call(void* argument, TypeDescription* argDescription);
    int32_t CallForObject(void* object, void* argument, TypeDescription* argDescription);
    // Calls only the callbacks whose bound object is a member of the set.
    int32_t CallForObjectsInSet(const Set<void*>& objects, void* argument, TypeDescription* argDescription);

    // Removes and deletes the first callback, from the front, equal to the given one; the given
    // callback itself is left alone. False when none is equal.
    bool Remove(const FunctionBase* callback);
    int32_t RemoveForObject(void* object);
    bool Contains(const FunctionBase* callback) const;
    int32_t Count() const;

    void Clear();
    void ClearAll() { Clear(); }
    // Removed-but-linked callbacks exist only while mbHasRemoved is set, so the usual answer needs
    // no walk.
    bool IsEmpty() const { return !mpLast || (mbHasRemoved && !HasLiveCallback()); }

private:
    template <class Filter>
    int32_t CallMatching(void* argument, TypeDescription* argDescription, Filter filter);
    void Unlink(FunctionBase* previous, FunctionBase* callback);
    // Deletes at once outside calls; marks for deletion at the end of the outermost call inside one.
    void Discard(FunctionBase* previous, FunctionBase* callback);
    void DeleteRemoved();
    bool HasLiveCallback() const;

    FunctionBase* mpLast = nullptr;
    int32_t mCallDepth = 0;
    bool mbHasRemoved = false;
};
