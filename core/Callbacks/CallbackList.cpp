/*
 * Walks and edits a ring of callbacks entered at mpLast->mpNext. The three call methods share one
 * walk, CallMatching, and differ only in the filter they give it. While mCallDepth is above zero,
 * removal only sets mbRemoved and mbHasRemoved, and the walk that brings the depth back to zero
 * has DeleteRemoved free what was marked. Lookups and counts pass over marked callbacks, so a
 * removed one is gone for callers before its memory is.
 */
#include "core/Callbacks/CallbackList.h"

#include "core/Callbacks/FunctionBase.h"
#include "core/Set.h"

CallbackList::~CallbackList() {
    // A list destroyed inside its own call is a caller error; delete everything regardless.
    mCallDepth = 0;
    // With the depth at zero Clear takes its deleting branch; otherwise it would only mark the
    // callbacks and leak them.
    Clear();
}

bool CallbackList::Add(FunctionBase* callback) {
    if (!callback)
        return true;
    callback->mbRemoved = false;
    // A lone callback points to itself; a later one takes over the old last callback's link to the
    // first, which keeps the ring closed.
    if (!mpLast) {
        callback->mpNext = callback;
    } else {
        callback->mpNext = mpLast->mpNext;
        mpLast->mpNext = callback;
    }
    mpLast = callback;
    return true;
}

template <class Filter>
int32_t CallbackList::CallMatching(void* argument, TypeDescription* argDescription, Filter filter) {
    if (!mpLast)
        return 0;
    ++mCallDepth;
    int32_t calls = 0;
    FunctionBase* callback = mpLast->mpNext;
    for (;;) {
        // Removal during a call only marks, so both links stay valid until the outermost call ends.
        FunctionBase* next = callback->mpNext;
        // Read before the call, so an append made by the last callback itself waits for the next
        // pass. With A, B: if A appends C, B's turn reads C as last and C runs; if B appends C,
        // the walk ends at B.
        FunctionBase* last = mpLast;
        if (!callback->mbRemoved && filter(callback)) {
            callback->Call(argument, argDescription);
            ++calls;
        }
        if (callback == last)
            break;
        callback = next;
    }
    // A nested call leaves the depth above zero, so the outer walk never steps onto a freed
    // callback.
    if (--mCallDepth == 0 && mbHasRemoved)
        DeleteRemoved();
    return calls;
}

int32_t CallbackList::Call(void* argument, TypeDescription* argDescription) {
    return CallMatching(argument, argDescription, [](FunctionBase*) { return true; });
}

// A null object matches the callbacks bound to none, since GetObject returns null for them by
// default.
int32_t CallbackList::CallForObject(void* object, void* argument, TypeDescription* argDescription) {
    return CallMatching(argument, argDescription,
                        [object](FunctionBase* callback) { return callback->GetObject() == object; });
}

int32_t CallbackList::CallForObjectsInSet(const Set<void*>& objects, void* argument, TypeDescription* argDescription) {
    return CallMatching(argument, argDescription,
                        [&objects](FunctionBase* callback) { return objects.Contains(callback->GetObject()); });
}

// The previous callback must be the direct predecessor in the ring; when both are the same, the
// callback is the only one and the list becomes empty.
void CallbackList::Unlink(FunctionBase* previous, FunctionBase* callback) {
    if (previous == callback) {
        mpLast = nullptr;
    } else {
        previous->mpNext = callback->mpNext;
        if (callback == mpLast)
            mpLast = previous;
    }
    callback->mpNext = nullptr;
}

void CallbackList::Discard(FunctionBase* previous, FunctionBase* callback) {
    if (mCallDepth > 0) {
        callback->mbRemoved = true;
        mbHasRemoved = true;
        return;
    }
    Unlink(previous, callback);
    delete callback;
}

void CallbackList::DeleteRemoved() {
    mbHasRemoved = false;
    if (!mpLast)
        return;
    // The ring is measured first because Unlink moves mpLast when the last callback goes, so
    // mpLast can't serve as the end mark. With A, B, C and C marked, the third step unlinks C and
    // mpLast becomes B.
    int32_t length = 1;
    for (FunctionBase* callback = mpLast->mpNext; callback != mpLast; callback = callback->mpNext)
        ++length;
    FunctionBase* previous = mpLast;
    FunctionBase* callback = mpLast->mpNext;
    for (int32_t i = 0; i < length; ++i) {
        FunctionBase* next = callback->mpNext;
        if (callback->mbRemoved) {
            Unlink(previous, callback);
            delete callback;
        } else {
            previous = callback;
        }
        callback = next;
    }
}

bool CallbackList::Remove(const FunctionBase* callback) {
    if (!mpLast || !callback)
        return false;
    // Starting from the last callback makes the first one the first candidate and gives Discard
    // its predecessor.
    FunctionBase* previous = mpLast;
    do {
        FunctionBase* candidate = previous->mpNext;
        if (!candidate->mbRemoved && candidate->IsEqual(callback)) {
            Discard(previous, candidate);
            return true;
        }
        previous = candidate;
    } while (previous != mpLast);
    return false;
}

int32_t CallbackList::RemoveForObject(void* object) {
    if (!mpLast)
        return 0;
    int32_t removed = 0;
    FunctionBase* previous = mpLast;
    FunctionBase* callback = mpLast->mpNext;
    FunctionBase* last = mpLast;
    for (;;) {
        FunctionBase* next = callback->mpNext;
        // Worked out before Discard, which may free the callback and move mpLast.
        bool wasLast = callback == last;
        if (!callback->mbRemoved && callback->GetObject() == object) {
            Discard(previous, callback);
            ++removed;
            // Inside a call the discarded callback is still linked, so it is the predecessor of
            // the next; outside one the old predecessor stays.
            if (mCallDepth > 0)
                previous = callback;
        } else {
            previous = callback;
        }
        if (wasLast || !mpLast)
            break;
        callback = next;
    }
    return removed;
}

bool CallbackList::Contains(const FunctionBase* callback) const {
    if (!mpLast || !callback)
        return false;
    const FunctionBase* candidate = mpLast;
    do {
        candidate = candidate->mpNext;
        if (!candidate->mbRemoved && candidate->IsEqual(callback))
            return true;
    } while (candidate != mpLast);
    return false;
}

bool CallbackList::HasLiveCallback() const {
    if (!mpLast)
        return false;
    const FunctionBase* callback = mpLast;
    do {
        callback = callback->mpNext;
        if (!callback->mbRemoved)
            return true;
    } while (callback != mpLast);
    return false;
}

int32_t CallbackList::Count() const {
    if (!mpLast)
        return 0;
    int32_t count = 0;
    const FunctionBase* callback = mpLast;
    do {
        callback = callback->mpNext;
        if (!callback->mbRemoved)
            ++count;
    } while (callback != mpLast);
    return count;
}

void CallbackList::Clear() {
    if (mCallDepth > 0) {
        if (!mpLast)
            return;
        FunctionBase* callback = mpLast;
        do {
            callback = callback->mpNext;
            callback->mbRemoved = true;
        } while (callback != mpLast);
        mbHasRemoved = true;
        return;
    }
    // The last pointer is re-read at each step: a callback's destructor may still touch the list.
    while (mpLast) {
        FunctionBase* first = mpLast->mpNext;
        Unlink(mpLast, first);
        delete first;
    }
    mbHasRemoved = false;
}
